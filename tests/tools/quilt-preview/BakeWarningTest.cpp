// quilt-bake run as a program on meshes long enough that their far face tiles
// hold too few distinct u positions: it warns once, as the layout command does.
#include <gtest/gtest.h>

#include <string>

#include "PreviewTestSupport.h"
#include "ToolRun.h"

namespace quilt::preview {
namespace {

// A strip of `quads` unit squares along x, as OBJ text.
std::string quadStrip(int quads) {
  std::string obj;
  for (int x = 0; x <= quads; ++x) {
    obj += "v " + std::to_string(x) + " 0 0\n";
    obj += "v " + std::to_string(x) + " 1 0\n";
  }
  for (int q = 0; q < quads; ++q) {
    const int a = 2 * q + 1;  // OBJ counts vertices from 1
    obj += "f " + std::to_string(a) + " " + std::to_string(a + 2) + " " + std::to_string(a + 3) +
           " " + std::to_string(a + 1) + "\n";
  }
  return obj;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(BakeWarning, MeshPastTheFineTilesIsWarnedAboutOnce) {
  ScratchFolder folder;
  const struct {
    int quads;
    size_t warnings;
  } cases[] = {{65536, 0}, {65537, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quads);
    const std::string mesh = folder.file("strip" + std::to_string(c.quads) + ".obj");
    writeFile(mesh, quadStrip(c.quads));
    const ToolResult bake = runTool(bakeProgram(), {"--res", "1", mesh, folder.file("strip.ptx")});
    EXPECT_EQ(bake.exitStatus, 0) << bake.err;
    EXPECT_EQ(occurrences(bake.err, "quilt-bake: warning: "), c.warnings) << bake.err;
    if (c.warnings > 0) {
      EXPECT_NE(bake.err.find("quilt-bake: warning: 1 of 65537 polygons lie past UV tile 65535, "
                              "where single-precision UVs hold fewer than 256 distinct u "
                              "positions per tile (128 at polygon 65536): their textures lose "
                              "detail across u.\n"),
                std::string::npos)
          << bake.err;
    }
  }
}

}  // namespace
}  // namespace quilt::preview
