#include "ObjChunks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "ScratchFolder.h"

namespace quilt {
namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameMesh(const ObjMesh& got, const ObjMesh& expected, const std::string& name) {
  ASSERT_EQ(got.positions.size(), expected.positions.size()) << name;
  for (size_t i = 0; i < got.positions.size(); ++i) {
    const Vec3 &a = got.positions[i], &b = expected.positions[i];
    EXPECT_TRUE(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z))
        << name << ": position " << i << " " << a.x << " " << a.y << " " << a.z;
  }
  ASSERT_EQ(got.texcoords.size(), expected.texcoords.size()) << name;
  for (size_t i = 0; i < got.texcoords.size(); ++i)
    EXPECT_TRUE(sameBits(got.texcoords[i].x, expected.texcoords[i].x) &&
                sameBits(got.texcoords[i].y, expected.texcoords[i].y))
        << name << ": texture coordinate " << i;
  EXPECT_EQ(got.cornerVertices, expected.cornerVertices) << name;
  EXPECT_EQ(got.cornerTexcoords, expected.cornerTexcoords) << name;
  EXPECT_EQ(got.polygonStarts, expected.polygonStarts) << name;
}

// Every text is read in several chunk counts, down to a line a chunk, and
// must give what the general reader gives: the same mesh, or the same fault.
const int kChunkCounts[] = {1, 2, 3, 7, 64};

const std::string kGrid =
    "# a 3 x 2 grid of quads\n"
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\n"
    "v 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 1\n";

TEST(ObjChunks, readsPlainTextAsTheGeneralReaderDoes) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"every index form",
       kGrid + "g top\no grid\ns off\n"
               "f 1 2 6 5\n\t f 2/2 3/3 7/4 6/1 \n# between\nf 3//1 4//1 8//1 7//1\n"
               "f 5/1/1 6/2/1 7/3/1\nl 1 2 3\np 4\n   \n"},
      {"negative indices across chunks",
       kGrid + "f -8 -7 -3 -4\nf -7/-4 -6/-3 -2/-2 -3/-1\nv 4 0 0\nv 4 1 0\nvt 0.5 0.5\n"
               "f -6//-1 -2//-1 -1//-1 -5//-1\nf 3/-1/-1 4/-1 9/-1 8\n"},
      {"CR LF, lone CR and no final newline",
       "v 0 0 0\r\nv 1 0 0\rv 1 1 0\r\n\r\nv 0 1 0\nf 1 2 3 4\r\nf 4 3 1"},
      {"number forms",
       "v -0 +1.5 .25\nv 1e2 -2.5E-3 7.\nv 0.123456789012 1234567.875 -.5e+1\n"
       "v 1e-50 2.5e38 -0.000000000001\nvt 1.25e1 -0 0.75\nf 1/1 2/1 3/1 4/1\n"
       // Where the general reader does not round correctly (to 1, not 1.0000001).
       "v 1.00000005960464477539062500001 16777217 0\nf 5 1 2\n"},
      {"vertex colours and weights", "v 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 0 1 0\nf 1 2 3\n"},
      {"no polygon", kGrid},
  };
  for (const Case& c : cases) {
    ObjMesh expected;
    std::string expectedError;
    const bool ok = parseObjMeshSerially(c.text, expected, expectedError);
    for (int chunks : kChunkCounts) {
      const std::string name = std::string(c.name) + " in " + std::to_string(chunks) + " chunks";
      ObjMesh mesh;
      const ObjChunksResult read = readObjChunks(c.text, mesh, 4, chunks);
      ASSERT_EQ(read.read, ObjTextRead::mesh) << name << ": " << read.fault;
      expectSameMesh(mesh, expected, name);
      // Where the general reader has no polygon, the mesh is just as empty.
      EXPECT_EQ(ok, mesh.polygonCount() > 0) << name << ": " << expectedError;
    }
  }
}

TEST(ObjChunks, namesTheFirstFaultByItsLine) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "v " + std::to_string(i) + " 0 0\r\n";  // lines 1-40
  const std::string faces = "f 1 2 3\nf 2 3 4 5\n";                            // lines 41-42
  struct Case {
    const char* name;
    std::string text;
    ObjTextRead read;
  };
  const Case cases[] = {
      {"a polygon of 2 corners", text + faces + "f 1 2\nf 1 2 3\nv 0 inf 0\n", ObjTextRead::fault},
      {"a position that is not finite", text + faces + "\n\nv 0 1e39 0\nf 1 2\n",
       ObjTextRead::fault},
      {"a word in a position, in the first line", "v 0 zero 0\n" + text + faces,
       ObjTextRead::fault},
      {"a vertex of two coordinates, without a final newline", text + faces + "v 1 2",
       ObjTextRead::fault},
      // The general reader then finds the fault after it.
      {"after a line left to the general reader", text + "usemtl red\n" + faces + "f 1 2\n",
       ObjTextRead::unusual},
  };
  for (const Case& c : cases) {
    ObjMesh expected;
    std::string expectedError;
    ASSERT_FALSE(parseObjMeshSerially(c.text, expected, expectedError)) << c.name;
    ASSERT_EQ(expectedError.rfind("line ", 0), 0u) << c.name << ": " << expectedError;
    for (int chunks : kChunkCounts) {
      const std::string name = std::string(c.name) + " in " + std::to_string(chunks) + " chunks";
      ObjMesh mesh;
      const ObjChunksResult read = readObjChunks(c.text, mesh, 4, chunks);
      EXPECT_EQ(read.read, c.read) << name;
      if (read.read == ObjTextRead::fault) {
        EXPECT_EQ(read.fault, expectedError) << name;
      }
    }
    ObjMesh mesh;
    std::string error;
    EXPECT_FALSE(parseObjMesh(c.text, mesh, error, nullptr, 4)) << c.name;
    EXPECT_EQ(error, expectedError) << c.name;
  }
}

// Text the chunks leave to the general reader, which then gives its own
// result, warnings and errors as ever.
TEST(ObjChunks, leavesUnusualTextToTheGeneralReader) {
  using namespace std::string_literals;
  std::vector<std::string> cases = {
      "usemtl red\nf 1 2 3\n",         // a material the reader warns of
      "mtllib scene.mtl\nf 1 2 3\n",   // a material file
      "g\t\nf 1 2 3\n",                // a group without a name: warned of
      "cstype bezier\nf 1 2 3\n",      // a statement the chunks do not know
      "f 1 2 \\\n 3\n",                // a line continued: the reader refuses it
      "f 1 2 0\n",                     // index 0: refused
      "f +1 2 3\n",                    // a sign the reader takes, the chunks not
      "f 1 2 4\n",                     // an index past the last position
      "f 1//2 2//2 3//2\nvn 0 0 1\n",  // a normal index past the last: warned of
      "f -4 2 3\n",                    // counted back past the first position
      "f 1/-2 2 3\n",                  // counted back past the first coordinate
      "v 0x10 0 0\nf 1 2 3\n",         // a number the reader reads as 0
      "v 3.40282e38 0 0\nf 1 2 3\n",   // near the float range's end
      "l  1 2\nf 1 2 3\n",             // a second blank the reader reads twice
      "f 1 2 3\0 4\n"s,                // a NUL, at which the reader ends the line
  };
  std::string manyCorners = "f";  // more corners than the general reader can count
  for (int k = 0; k < 86; ++k) manyCorners += " 1 2 3";
  cases.push_back(manyCorners + "\n");
  for (const std::string& tail : cases) {
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n" + tail;
    ObjMesh mesh;
    EXPECT_EQ(readObjChunks(text, mesh, 4, 3).read, ObjTextRead::unusual) << tail;
    ObjMesh expected, got;
    std::string expectedError, error, expectedWarnings, warnings;
    const bool ok = parseObjMeshSerially(text, expected, expectedError, &expectedWarnings);
    EXPECT_EQ(parseObjMesh(text, got, error, &warnings, 4), ok) << tail;
    EXPECT_EQ(error, expectedError) << tail;
    EXPECT_EQ(warnings, expectedWarnings) << tail;
    if (ok) expectSameMesh(got, expected, tail);
  }
}

// From a file each chunk reads its own piece, and a line longer than the
// piece read past its end makes it read further.
TEST(ObjChunks, readsAFileInPiecesAcrossLongLines) {
  const std::string longComment = "# " + std::string(30000, 'x') + "\n";
  const std::string longVertex = "v" + std::string(30000, ' ') + "4 0 0\n";
  const std::string text = longComment + kGrid + longVertex + "f 1 2 6 5\nf -3 -2 -6 -7\n" +
                           longVertex + "f 3 4 8 7\n" + longComment.substr(0, 9000);
  test::ScratchFolder folder;
  const std::string path = folder.file("long-lines.obj");
  std::ofstream(path, std::ios::binary) << text;
  ObjMesh expected;
  std::string error;
  ASSERT_TRUE(parseObjMeshSerially(text, expected, error)) << error;
  const int file = open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  for (int chunks : kChunkCounts) {
    ObjMesh mesh;
    ASSERT_EQ(readObjChunks(ObjText{{}, file, text.size()}, mesh, 4, chunks).read,
              ObjTextRead::mesh);
    expectSameMesh(mesh, expected, "in " + std::to_string(chunks) + " chunks");
  }
  // A file shorter than it was said to be is left to the general reader.
  ObjMesh mesh;
  EXPECT_EQ(readObjChunks(ObjText{{}, file, text.size() + 1}, mesh, 4, 3).read,
            ObjTextRead::unusual);
  close(file);
}

TEST(ObjChunks, readsTheExampleMeshAsTheGeneralReaderDoes) {
  const std::string path = std::string(QUILT_SOURCE_DIR) + "/examples/quilt-demo.obj";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ObjMesh expected, mesh;
  std::string error;
  ASSERT_TRUE(parseObjMeshSerially(text.str(), expected, error)) << error;
  ASSERT_EQ(readObjChunks(text.str(), mesh, 4, 7).read, ObjTextRead::mesh);
  expectSameMesh(mesh, expected, path);
  ASSERT_TRUE(loadObjMesh(path, mesh, error)) << error;
  expectSameMesh(mesh, expected, path);
}

}  // namespace
}  // namespace quilt
