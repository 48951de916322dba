// The mesh a baked texture carries, and outputs on standard output: the
// bake writes the mesh into the Ptex file, the preview renders that file
// alone as it renders the file with its OBJ, ptxinfo -c finds the file's
// adjacency to be the mesh's; the bake's Ptex file and the preview's
// picture and UV buffer come out on standard output as they are written to
// files, and never onto a terminal.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Ptexture.h>

#include "PreviewTestSupport.h"
#include "ToolRun.h"

namespace quilt::preview {
namespace {

// Two quads and two triangles.
const char* const kMesh =
    "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 1 2 0.5\n"
    "f 1 2 5 4\nf 2 3 6 5\nf 4 5 7\nf 5 6 7\n";
constexpr int kPolygons = 4;

class MeshInTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(meshPath, kMesh);
    const ToolResult baked = runTool(bakeProgram(), {"-q", "--res", "8", meshPath, ptexPath});
    ASSERT_EQ(baked.exitStatus, 0) << baked.err;
  }
  // A small picture, unlit, of one sample a pixel.
  ToolResult preview(std::vector<std::string> arguments, const RunSetup& setup = {}) {
    arguments.insert(arguments.begin(), {"--size", "48x36", "--samples", "1", "--no-light"});
    return runTool(previewProgram(), arguments, setup);
  }

  ScratchFolder folder;
  std::string meshPath = folder.file("strip.obj");
  std::string ptexPath = folder.file("strip.ptx");
};

TEST_F(MeshInTexture, thePreviewRendersTheTextureAloneAsWithItsMesh) {
  const ToolResult withMesh = preview({"-o", folder.file("with.png"), meshPath, ptexPath});
  ASSERT_EQ(withMesh.exitStatus, 0) << withMesh.err;
  const ToolResult alone = preview({"-o", folder.file("alone.png"), ptexPath});
  ASSERT_EQ(alone.exitStatus, 0) << alone.err;
  EXPECT_TRUE(readFile(folder.file("alone.png")) == readFile(folder.file("with.png")));
  // The host's mesh is named after the file it came from.
  EXPECT_NE(alone.err.find("host: Laying out: stripShape"), std::string::npos) << alone.err;
}

TEST_F(MeshInTexture, ptxinfoFindsTheBakedAdjacencyToBeTheMeshs) {
  const ToolResult run = runTool(QUILT_PTXINFO_PROGRAM, {"-c", ptexPath});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out,
            "Adjacency information appears consistent.\n"
            "Adjacency matches the mesh in the meta data (4 polygons).\n");
}

TEST_F(MeshInTexture, aTextureAloneWithoutAGoodMeshIsRefused) {
  // No mesh at all, and a mesh whose corners name a vertex it lacks.
  const auto write = [this](const std::string& path, bool withMesh) {
    Ptex::String error;
    PtexWriter* writer =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, kPolygons, error);
    ASSERT_NE(writer, nullptr) << error.c_str();
    if (withMesh) {
      const int32_t counts[] = {4, 4, 3, 3}, indices[] = {0, 1, 4, 3, 1, 2, 5, 4, 3, 4, 6, 4, 5, 9};
      const float positions[21] = {};
      writer->writeMeta("PtexFaceVertCounts", counts, 4);
      writer->writeMeta("PtexFaceVertIndices", indices, 14);
      writer->writeMeta("PtexVertPositions", positions, 21);
    }
    const uint8_t grey[3] = {128, 128, 128};
    for (int f = 0; f < kPolygons; ++f)
      writer->writeConstantFace(f, Ptex::FaceInfo(Ptex::Res(1, 1)), grey);
    ASSERT_TRUE(writer->close(error)) << error.c_str();
    writer->release();
  };
  const std::string bare = folder.file("bare.ptx"), broken = folder.file("broken.ptx");
  write(bare, false);
  write(broken, true);
  const struct {
    std::string texture;
    int status;
    const char* says;
  } cases[] = {
      {bare, 2, "carries no mesh in its meta data"},
      {broken, 1,
       "the mesh in its meta data is not valid: corner 13 of PtexFaceVertIndices names vertex 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    const std::string picture = folder.file("refused.png");
    const ToolResult run = preview({"-o", picture, c.texture});
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_NE(run.err.find("quilt-preview: " + c.texture), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(fileExists(picture));
  }
}

TEST_F(MeshInTexture, onlyVerboseShowsTheHostsPerFaceProgressLines) {
  const ToolResult plain = preview({"-o", folder.file("plain.png"), ptexPath});
  const ToolResult verbose = preview({"-v", "-o", folder.file("verbose.png"), ptexPath});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ASSERT_EQ(verbose.exitStatus, 0) << verbose.err;
  EXPECT_EQ(plain.err.find("faces."), std::string::npos) << plain.err;
  for (const char* line : {"host: Done 1 of 4 faces.\n", "host: Done 3 of 4 faces.\n"})
    EXPECT_NE(verbose.err.find(line), std::string::npos) << verbose.err;
  EXPECT_NE(plain.err.find("host: Laying out: "), std::string::npos) << plain.err;
}

TEST_F(MeshInTexture, outputsOnStandardOutputAreTheFilesBytes) {
  // The bake: the Ptex file it writes to a file, either way of naming the output.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-q", "--res", "8", meshPath, "-"},
        {"-qo", "-", "--res=8", meshPath}}) {
    SCOPED_TRACE(arguments.back());
    const ToolResult baked = runTool(bakeProgram(), arguments);
    EXPECT_EQ(baked.exitStatus, 0) << baked.err;
    EXPECT_TRUE(baked.out == readFile(ptexPath));
  }
  // The preview: its picture, or its UV buffer.
  const std::string png = folder.file("file.png"), uv = folder.file("file.uv");
  ASSERT_EQ(preview({"-q", "-o", png, "--uv-out", uv, ptexPath}).exitStatus, 0);
  const ToolResult picture = preview({"-qo", "-", ptexPath});
  EXPECT_EQ(picture.exitStatus, 0) << picture.err;
  EXPECT_TRUE(picture.out == readFile(png));
  const ToolResult uvs =
      preview({"-q", "-o", folder.file("beside.png"), "--uv-out", "-", ptexPath});
  EXPECT_EQ(uvs.exitStatus, 0) << uvs.err;
  EXPECT_TRUE(uvs.out == readFile(uv));

  const ToolResult both = preview({"-o", "-", "--uv-out", "-", ptexPath});
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_NE(both.err.find("would both be written to standard output"), std::string::npos)
      << both.err;
  EXPECT_EQ(both.out, "");
}

TEST_F(MeshInTexture, nothingBinaryIsWrittenOntoATerminal) {
  RunSetup terminal;
  terminal.outputToTerminal = true;
  const ToolResult baked = runTool(bakeProgram(), {meshPath, "-"}, terminal);
  const ToolResult previewed = preview({"-o", "-", ptexPath}, terminal);
  for (const ToolResult* run : {&baked, &previewed}) {
    EXPECT_EQ(run->exitStatus, 2);
    EXPECT_NE(run->err.find("standard output is a terminal"), std::string::npos) << run->err;
    EXPECT_EQ(run->out, "");
  }
}

}  // namespace
}  // namespace quilt::preview
