// quilt-layout run as a user would: an OBJ in, the OBJ with the real
// plug-in's face-tile UVs out, the host's messages on standard error.

#include "FileSizeLimit.h"
#include "ObjMesh.h"
#include "ToolRun.h"
#include "quilt/FaceTileEncoding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using quilt::test::ScratchFolder;
using quilt::test::ToolResult;

// Starts the program named by a macro the build has to supply; the tests judge it by exit status,
// output text and the files it leaves.
ToolResult runLayout(const std::vector<std::string>& args) {
  return quilt::test::runTool(QUILT_LAYOUT_PROGRAM, args);
}

// Two quads, a triangle and a pentagon on a strip of vertices.
const char* const kMesh =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 0.5 0\nv 3 2 0\nv 1.5 2.5 0\n"
    "f 1 2 5 4\nf 2 3 6 5\nf 3 7 6\nf 5 6 8 9 4\n";

// Line ends are dropped and blank lines kept; a last line without a newline counts too, and empty
// text gives an empty list.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(QuiltLayout, WritesEachPolygonsTileAndShowsTheHostsMessages) {
  ScratchFolder scratch;
  const std::string in = scratch.file("strip.obj"), out = scratch.file("strip-laid.obj");
  quilt::test::writeFile(in, kMesh);
  const ToolResult run = runLayout({in, out});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  const std::vector<std::string> messages = linesOf(run.err);
  // Asserted, not just expected, because messages[0] is read next and would be out of range if
  // nothing had been printed.
  ASSERT_GE(messages.size(), 5u) << run.err;
  // rfind with position 0 can match at the start alone, so this tests the prefix.
  EXPECT_EQ(messages[0].rfind("host: Laying out: ", 0), 0u) << messages[0];
  // The shape is named after the input file strip.obj, as no -n or --name is given.
  EXPECT_NE(messages[0].find("stripShape"), std::string::npos) << messages[0];
  for (const char* line :
       {"host: Done 1 of 4 faces.", "host: Done 3 of 4 faces.",
        "host: Poly 3 has more then 4 sides. This is not supported at the moment."})
    EXPECT_NE(run.err.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << run.err;

  quilt::ObjMesh original, laidOut;
  std::string error;
  ASSERT_TRUE(quilt::parseObjMesh(kMesh, original, error)) << error;
  ASSERT_TRUE(quilt::loadObjMesh(out, laidOut, error)) << error;
  ASSERT_EQ(laidOut.polygonCount(), 4);
  EXPECT_EQ(laidOut.cornerVertices, original.cornerVertices);
  ASSERT_EQ(laidOut.positions.size(), original.positions.size());
  for (size_t v = 0; v < original.positions.size(); ++v)
    EXPECT_EQ(laidOut.positions[v].x, original.positions[v].x);
  // Triangles and quads get exactly the corners the encoding writes.
  for (int p = 0; p < 3; ++p) {
    // Polygon 3 is the pentagon the host calls unsupported, so the loop stops before it.
    ASSERT_TRUE(laidOut.hasTexcoords(p));
    quilt::CornerWrite writes[4];
    quilt::faceTileCornerWrites(uint32_t(p), laidOut.cornerCount(p), writes);
    for (int w = 0; w < 4; ++w) {
      if (laidOut.cornerCount(p) == 3 && w == 2) continue;  // a triangle's last write replaces it
      const quilt::CornerWrite& write = writes[w];
      const quilt::Vec2 uv =
          laidOut.texcoords[size_t(laidOut.cornerTexcoords[laidOut.firstCorner(p) + write.corner])];
      // Compared exactly, though the UVs have passed through OBJ text: the file has to carry
      // enough digits to give back the same floats.
      EXPECT_EQ(uv.x, write.uv.u) << "polygon " << p << " corner " << write.corner;
      EXPECT_EQ(uv.y, write.uv.v) << "polygon " << p << " corner " << write.corner;
    }
  }

  // Standard output gets the same mesh; -q keeps only errors.
  const ToolResult piped = runLayout({"-q", in, "-"});
  EXPECT_EQ(piped.exitStatus, 0);
  // The pentagon is still in this mesh, so empty error output shows that the host's message about
  // it is not counted as an error.
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(piped.out == quilt::test::readFile(out));
  const ToolResult named = runLayout({"-q", "--name=model", in, "-"});
  EXPECT_EQ(named.out, piped.out);
  const ToolResult option = runLayout({"-qo", "-", in});
  EXPECT_EQ(option.exitStatus, 0) << option.err;
  EXPECT_EQ(option.out, piped.out);
  const ToolResult namedLoud = runLayout({"-n", "model", in, scratch.file("named.obj")});
  EXPECT_NE(namedLoud.err.find("modelShape"), std::string::npos) << namedLoud.err;
}

TEST(QuiltLayout, FailsWithTheReasonAndWritesNothing) {
  ScratchFolder scratch;
  const std::string in = scratch.file("strip.obj"), out = scratch.file("out.obj");
  quilt::test::writeFile(in, kMesh);
  // A polygon of two corners would be dropped by the OBJ reader, renumbering
  // the ones after it: refused by its line, as quilt-bake refuses it.
  const std::string twoCorners = scratch.file("two-corners.obj");
  quilt::test::writeFile(twoCorners, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 2 3\nf 1 2 3\n");
  // Status 2 stands for a command line the program does not accept, 1 for a run that fails over
  // its files or plug-in, such as a missing input.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* mention;
  } cases[] = {
      {{twoCorners, out}, 1, "two-corners.obj: line 5: a polygon of 2 corners"},
      {{in}, 2, "OUT.obj or -o"},
      {{in, out, "-o", out}, 2, "two outputs"},
      {{"--colour", in, out}, 2, "--colour"},
      {{"--plugin", scratch.file("none.so"), in, out}, 1, "cannot load the plug-in"},
      {{scratch.file("missing.obj"), out}, 1, "missing.obj"},
      {{in, in}, 1, "is the input mesh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolResult run = runLayout(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_NE(run.err.find("quilt-layout: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.mention), std::string::npos) << run.err;
    // No run may create this file, so one path serves all cases and a leftover from any of them
    // would show up.
    EXPECT_FALSE(quilt::test::fileExists(out));
  }
  // Guards the run that names the mesh as both input and output, which has to be refused before
  // the input is overwritten.
  EXPECT_EQ(quilt::test::readFile(in), kMesh);
}

TEST(QuiltLayout, AWriteThatFailsLeavesTheEarlierOutputAsItWas) {
  ScratchFolder scratch;
  const std::string in = scratch.file("strip.obj"), out = scratch.file("out.obj");
  quilt::test::writeFile(in, kMesh);
  quilt::test::writeFile(out, "an earlier layout\n");
  // Declared outside the block so that the result outlives the limit object.
  ToolResult run;
  {
    // Smaller than the laid-out mesh; large enough for the messages.
    const quilt::test::FileSizeLimit limit(256);
    run = runLayout({"-q", in, out});
  }
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("cannot write " + out + ": File too large"), std::string::npos) << run.err;
  // The laid-out mesh needs more than 256 bytes, so its write cannot finish. The old text survives
  // as long as the output is not truncated or overwritten before the new mesh is complete.
  EXPECT_EQ(quilt::test::readFile(out), "an earlier layout\n");
}

}  // namespace
