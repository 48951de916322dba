// What the tools do with inputs and outputs under real work: an output that
// names an input is refused before anything is written, a write that fails
// (here: past a file size limit) leaves the earlier output as it was and no
// temporary file behind, and a bad mesh or image is refused, not half-taken.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "ForgedPng.h"
#include "PreviewTestSupport.h"
#include "ToolRun.h"

namespace quilt::preview {
namespace {

// A small mesh of two quads and two triangles, and what the files in its
// folder are called.
const char* const kSmallMesh =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 1 2 0\n"
    "f 1 2 5 4\nf 2 3 6 5\nf 4 5 7\nf 5 6 7\n";

// Sorted because a directory is listed in no particular order, and two listings are compared for
// equality.
std::vector<std::string> namesIn(const ScratchFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.file("")))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts each test with a small mesh and a texture that the real bake made from it, so the inputs
// can be used as they are or named as outputs.
class ToolSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(meshPath, kSmallMesh);
    const ToolResult baked = runTool(bakeProgram(), {"-q", "--res", "8", meshPath, ptexPath});
    ASSERT_EQ(baked.exitStatus, 0) << baked.err;
  }
  // Adds no output option of its own; the test says what is written, and where.
  ToolResult preview(const std::vector<std::string>& outputs) {
    std::vector<std::string> arguments = {"-q", "--size", "120x90"};
    arguments.insert(arguments.end(), outputs.begin(), outputs.end());
    arguments.insert(arguments.end(), {meshPath, ptexPath});
    return runTool(previewProgram(), arguments);
  }

  ScratchFolder folder;
  std::string meshPath = folder.file("mesh.obj");
  std::string ptexPath = folder.file("mesh.ptx");
  std::string pngPath = folder.file("out.png");
  std::string uvPath = folder.file("out.uv");
};

TEST_F(ToolSafety, anOutputThatNamesAnInputIsRefusedAndTheInputKept) {
  // The link has another name than the mesh but leads to the same file, so comparing the paths as
  // text would not catch it.
  std::filesystem::create_symlink(meshPath, folder.file("link.obj"));
  const std::string mesh = readFile(meshPath), texture = readFile(ptexPath);
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    const char* message;
  };
  // The image case passes a texture where an image belongs. It must still be refused for its
  // output, so that check has to come before the image is read.
  const Case cases[] = {
      {"bake over its mesh", bakeProgram(), {meshPath, meshPath}, "is the input file"},
      {"bake over a link to its mesh",
       bakeProgram(),
       {meshPath, folder.file("link.obj")},
       "is the input file"},
      {"bake over its image",
       bakeProgram(),
       {"--image", ptexPath, meshPath, ptexPath},
       "is the input file"},
      {"picture over the mesh",
       previewProgram(),
       {"-o", meshPath, meshPath, ptexPath},
       "is the input file"},
      {"UV buffer over the texture",
       previewProgram(),
       {"--uv-out", ptexPath, "-o", pngPath, meshPath, ptexPath},
       "is the input file"},
      {"picture and UV buffer in one file",
       previewProgram(),
       {"--uv-out", pngPath, "-o", pngPath, meshPath, ptexPath},
       "would both be written to"},
  };
  for (const Case& c : cases) {
    const ToolResult r = runTool(c.program, c.arguments);
    // Status 2, as for a bad command line. Both inputs are compared after each case, so the case
    // that spoiled one is the case named.
    EXPECT_EQ(r.exitStatus, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(readFile(meshPath), mesh) << c.name;
    EXPECT_EQ(readFile(ptexPath), texture) << c.name;
  }
  // Two of the cases name this path as an output, and neither may have written it.
  EXPECT_FALSE(fileExists(pngPath));
}

TEST_F(ToolSafety, aWriteThatFailsLeavesTheEarlierOutputsAsTheyWere) {
  // A good run first, so that there are earlier outputs to lose.
  ASSERT_EQ(preview({"-o", pngPath, "--uv-out", uvPath}).exitStatus, 0);
  const std::string picture = readFile(pngPath), uvs = readFile(uvPath),
                    texture = readFile(ptexPath);
  const std::vector<std::string> before = namesIn(folder);

  // Declared outside the block so that the results outlive the limit, which is in force only while
  // `limit` exists.
  ToolResult previewed, baked;
  {
    // Smaller than every output; large enough for the tools' own messages.
    const test::FileSizeLimit limit(512);
    // Both runs differ from the earlier ones, in light, resolution and pattern, so an output that
    // was replaced after all would not compare equal.
    previewed = preview({"-o", pngPath, "--uv-out", uvPath, "--no-light"});
    baked = runTool(bakeProgram(), {"-q", "--res", "16", "--pattern", "noise", meshPath, ptexPath});
  }
  EXPECT_EQ(previewed.exitStatus, 1) << previewed.err;
  EXPECT_NE(previewed.err.find("cannot write " + pngPath + ": File too large"), std::string::npos)
      << previewed.err;
  EXPECT_EQ(baked.exitStatus, 1) << baked.err;
  EXPECT_NE(baked.err.find(ptexPath), std::string::npos) << baked.err;
  EXPECT_EQ(readFile(pngPath), picture);
  EXPECT_EQ(readFile(uvPath), uvs);
  EXPECT_EQ(readFile(ptexPath), texture);
  EXPECT_EQ(namesIn(folder), before);  // no temporary file left behind
}

// Each case must name the place of the fault, exit with status 1 rather than the 2 of a bad
// command line, and leave no output file.
TEST_F(ToolSafety, aBadMeshOrImageIsRefusedWithWhereItIsBad) {
  writeFile(folder.file("lying.png"), test::pngDeclaring(30000, 30000));
  writeFile(folder.file("short.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2\nf 1 2 3\n");
  writeFile(folder.file("infinite.obj"), "vt 0 0\nv 0 0 0\nv 1 inf 0\nv 0 1 0\nf 1 2 3\n");
  // A sound mesh with texture coordinates, so that the image is the only thing to refuse.
  writeFile(folder.file("uv.obj"),
            "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n");
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"bake, a polygon of 2 corners",
       bakeProgram(),
       {folder.file("short.obj"), folder.file("out.ptx")},
       folder.file("short.obj") + ": line 5: a polygon of 2 corners"},
      {"bake, an infinite position",
       bakeProgram(),
       {folder.file("infinite.obj"), folder.file("out.ptx")},
       folder.file("infinite.obj") + ": line 3: vertex coordinate 'inf' is not a finite number"},
      {"bake, an image larger than its file",
       bakeProgram(),
       {"--image", folder.file("lying.png"), folder.file("uv.obj"), folder.file("out.ptx")},
       "the image is 30000 x 30000 pixels"},
      {"preview, a polygon of 2 corners",
       previewProgram(),
       {"-o", folder.file("out.png"), folder.file("short.obj"), ptexPath},
       "line 5: a polygon of 2 corners"},
  };
  for (const Case& c : cases) {
    const ToolResult r = runTool(c.program, c.arguments);
    EXPECT_EQ(r.exitStatus, 1) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fileExists(folder.file("out.ptx"))) << c.name;
    EXPECT_FALSE(fileExists(folder.file("out.png"))) << c.name;
  }
}

// The shared edges are 2-5, 4-5, 5-6 and 5-7 by vertex number. The last joins corners 1 and 2 of
// the first triangle, and it is the one reported. The run goes without -q and writes to a new
// file, not over the fixture's texture.
TEST_F(ToolSafety, theBakeSaysHowManySharedEdgesItCouldNotLink) {
  const ToolResult r = runTool(bakeProgram(), {"--res", "4", meshPath, folder.file("again.ptx")});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Shared: between the quads, between each quad and the triangle above it
  // (the triangle's leg from corner 0 to 1), and between the triangles, the
  // first one's diagonal.
  EXPECT_NE(r.err.find("quilt-bake: 1 of the 4 edges that two polygons share are not linked"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quilt::preview
