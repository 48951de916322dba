// quilt-preview as a user meets it: how pixels are resolved from several
// samples and lit, what it says about a texture made for another mesh, how
// it fails when the shader cannot start or a deliverable is missing, and its
// command line.
#include <cmath>

#include <gtest/gtest.h>

#include <Ptexture.h>

#include "PngImage.h"
#include "PreviewTestSupport.h"
#include "ToolRun.h"
#include "UvBuffer.h"
#include "quilt/FaceTileEncoding.h"

namespace quilt::preview {
namespace {

// This has to equal the polygon count of bundledMesh(). A texture with any other number of faces
// draws a warning, so the tests that expect an empty standard error or no such message make theirs
// this size, and two tests below look for the 400 in the message itself.
constexpr int kBundledPolygons = 400;
// Colours that land on whole 8-bit values: 51, 102, 204.
constexpr float kConstant[3] = {0.2f, 0.4f, 0.8f};

// A texture of `faces` faces that all hold the one colour.
void writeConstantTexture(const std::string& path, int faces) {
  Ptex::String error;
  // Three channels, with -1 for no alpha channel. The ASSERT_ macros leave the function they stand
  // in, which is why this helper returns void.
  PtexWriter* writer =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_float, 3, -1, faces, error);
  ASSERT_NE(writer, nullptr) << error.c_str();
  for (int f = 0; f < faces; ++f)
    ASSERT_TRUE(writer->writeConstantFace(f, Ptex::FaceInfo(Ptex::Res(2, 2)), kConstant));
  // close() finishes the file and tells what went wrong, so it is checked before release() gives
  // up the writer.
  ASSERT_TRUE(writer->close(error)) << error.c_str();
  writer->release();
}

// Holds one run of the preview: a folder of its own, the picture the run writes there and the path
// for a constant texture. Tests write the texture first, then call preview(), then picture().
class Preview : public ::testing::Test {
 protected:
  // Takes the options by value so that the output path, the mesh and the texture can be appended
  // to them. A test that needs another mesh calls runTool itself.
  ToolResult preview(std::vector<std::string> options, const std::string& ptexPath,
                     const std::vector<std::string>& environment = {}) {
    options.insert(options.end(), {"-o", pngPath, bundledMesh(), ptexPath});
    return runTool(previewProgram(), options, environment);
  }
  // Uses EXPECT_ because ASSERT_ cannot leave a function that returns a value. After a failed read
  // the test goes on with whatever readPng left in the image.
  RgbaImage picture() {
    RgbaImage image;
    std::string error;
    EXPECT_TRUE(readPng(pngPath, image, error)) << error;
    return image;
  }

  // Declared before the paths because members are initialised in this order and both paths are
  // built from the folder.
  ScratchFolder folder;
  std::string pngPath = folder.file("out.png");
  std::string constantPath = folder.file("constant.ptx");
};

// A pixel half on the mesh must still read 51, 102, 204 and show the missing half in its alpha
// alone. Were the background averaged into the colour, its red would fall to about 26.
TEST_F(Preview, aPixelIsTheAverageOfItsSamplesWithTheBackgroundOnlyInItsAlpha) {
  writeConstantTexture(constantPath, kBundledPolygons);
  const ToolResult r =
      preview({"-q", "--samples", "3", "--no-light", "--size", "120x90"}, constantPath);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;  // quiet and nothing to warn about
  const RgbaImage image = picture();
  int opaque = 0, partial = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      // Nothing was hit here, so there is no surface colour to compare.
      if (p[3] == 0) continue;
      (p[3] == 255 ? opaque : partial)++;
      // ASSERT_ rather than EXPECT_, so that a wrong colour is reported for one pixel and not for
      // thousands.
      ASSERT_TRUE(p[0] == 51 && p[1] == 102 && p[2] == 204)
          << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
          << " " << int(p[3]);
    }
  }
  // Without these lower bounds an empty picture would pass, since the loop would skip each of its
  // pixels.
  EXPECT_GT(opaque, 1000);
  EXPECT_GT(partial, 50);  // the outline is smoothed by the samples
}

// The factor is worked back from blue, the brightest channel, where rounding to 8 bits costs
// least. A blue of 102 gives 0.5, so red should be near 25.5 and green near 51, each within one
// step.
TEST_F(Preview, theLightScalesEachColourByTheSurfacesAngleToTheCamera) {
  writeConstantTexture(constantPath, kBundledPolygons);
  const ToolResult r =
      preview({"-q", "--samples", "2", "--light", "--size", "120x90"}, constantPath);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const RgbaImage image = picture();
  int darkest = 255, brightest = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.pixel(x, y);
      // Pixels on the outline, where some samples missed the mesh, are left out.
      if (p[3] != 255) continue;
      // One factor for all three channels, at most 1, at least the ambient 0.15.
      const float factor = float(p[2]) / 204.0f;
      EXPECT_NEAR(p[0], 51.0f * factor, 1.0f) << "pixel " << x << "," << y;
      EXPECT_NEAR(p[1], 102.0f * factor, 1.0f) << "pixel " << x << "," << y;
      EXPECT_GE(factor, 0.15f - 0.01f);
      EXPECT_LE(factor, 1.0f);
      darkest = std::min<int>(darkest, p[2]);
      brightest = std::max<int>(brightest, p[2]);
    }
  }
  // 40 steps of blue are about 0.2 in the factor, so a light that treats all sides alike fails
  // here.
  EXPECT_GT(brightest - darkest, 40);  // the cube's sides face the camera differently
}

// The UV buffer tells which polygon each pixel shows, so the picture can be checked polygon by
// polygon. Faces 0 and 1 exist in the texture; polygons 2 to 399 have none and must come out
// black.
TEST_F(Preview, aTextureWithFewerFacesThanPolygonsIsReportedAndRenderedWithTheRestBlack) {
  writeConstantTexture(constantPath, 2);
  const std::string uvPath = folder.file("out.uv");
  // One sample per pixel keeps two polygons from being mixed in one pixel, which would match
  // neither expected colour.
  const ToolResult r = preview(
      {"--no-light", "--samples", "1", "--size", "120x90", "--uv-out", uvPath}, constantPath);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + constantPath + " has 2 faces but the mesh has 400 polygons"),
            std::string::npos)
      << r.err;
  const RgbaImage image = picture();
  UvBuffer uvs;
  std::string error;
  ASSERT_TRUE(readUvBuffer(uvPath, uvs, error)) << error;
  int withFace = 0, withoutFace = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Vec2 uv = uvs.at(x, y);
      // NaN marks a pixel that shows no polygon, and it must be skipped before the UV is decoded.
      if (std::isnan(uv.x)) continue;
      const uint8_t* p = image.pixel(x, y);
      if (decodeFaceTile(uv.x, uv.y).faceId < 2) {
        ++withFace;
        EXPECT_EQ(p[2], 204) << "pixel " << x << "," << y;
      } else {
        ++withoutFace;
        // Full alpha tells a polygon without a face from the background, whose alpha is 0.
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255)
            << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_GT(withoutFace, 1000);
  EXPECT_GE(withFace, 0);  // polygons 0 and 1 may face away
}

// The run has -q, so this also checks that the option does not silence the warning. The surplus
// faces are no failure: the status is 0 and the picture is written.
TEST_F(Preview, aTextureWithMoreFacesThanPolygonsIsReported) {
  writeConstantTexture(constantPath, 500);
  const ToolResult r = preview({"-q", "--size", "40x30"}, constantPath);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("has 500 faces but the mesh has 400 polygons"), std::string::npos) << r.err;
  EXPECT_TRUE(fileExists(pngPath));
}

TEST_F(Preview, polygonsOfMoreThanFourCornersAreReportedAndTheRestRendered) {
  const std::string mesh = folder.file("pentagon.obj");
  // Polygon 0 is the quad 1 2 3 4. Polygon 1 is the pentagon 2 5 6 7 3, which shares the edge from
  // vertex 2 to 3 with it. The messages count polygons from 0, hence "Poly 1".
  writeFile(mesh,
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2.5 0.5 0\nv 2 1 0\n"
            "f 1 2 3 4\nf 2 5 6 7 3\n");
  // Two faces, one for each polygon, the pentagon included.
  writeConstantTexture(constantPath, 2);
  const ToolResult r =
      runTool(previewProgram(), {"--size", "40x30", "-o", pngPath, mesh, constantPath});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // Both the host's own line for the polygon and the tool's summary are expected; the text is
  // matched letter for letter as it is printed.
  EXPECT_NE(r.err.find("host: Poly 1 has more then 4 sides."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: 1 polygon has more than 4 corners"), std::string::npos) << r.err;
  EXPECT_TRUE(fileExists(pngPath));
}

// A texture of the bundled mesh's faces with texels to read (a constant
// texture keeps all it has in its header), all at full resolution, so that
// the damage lands in texels the samples read.
void writeTexelTexture(const std::string& path) {
  Ptex::String error;
  // The last argument turns off the reduced levels that Ptex would otherwise store beside the full
  // resolution.
  PtexWriter* writer = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1,
                                        kBundledPolygons, error, false);
  ASSERT_NE(writer, nullptr) << error.c_str();
  // Res holds base-2 logarithms: Res(4, 4) is 16 x 16 texels, at 3 bytes each 768 bytes, and
  // writeFace reads that many from this buffer.
  std::vector<uint8_t> texels(16 * 16 * 3);
  for (int f = 0; f < kBundledPolygons; ++f) {
    // The values change from texel to texel and from face to face, so no face is constant. Face 0
    // starts 0, 7, 14 and face 1 starts 13, 20, 27.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 7 + size_t(f) * 13) % 251);
    ASSERT_TRUE(writer->writeFace(f, Ptex::FaceInfo(Ptex::Res(4, 4)), texels.data()));
  }
  ASSERT_TRUE(writer->close(error)) << error.c_str();
  writer->release();
}

// A way to spoil a good file: `damage` gets the file's bytes and returns the spoiled ones. It is a
// plain function pointer, so the lambdas below capture nothing. `name` ends up in the test's name
// and may hold only letters, digits and underscores.
struct DamageCase {
  const char* name;
  std::string (*damage)(const std::string& whole);
};

const DamageCase kDamage[] = {
    {"truncated", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
    {"flippedBytes",
     [](const std::string& whole) {
       std::string damaged = whole;
       // Changes bytes in the middle half of the file alone, 97 apart and wrapping round within
       // it, so the start and the end stay whole. In a file of 1000 bytes these are offsets 250 to
       // 749: 250, 347, 444 and so on.
       for (size_t i = 0; i < 200; ++i)
         damaged[damaged.size() / 4 + i * 97 % (damaged.size() / 2)] ^= 0x5a;
       return damaged;
     }},
};

class DamagedTexture : public Preview, public ::testing::WithParamInterface<DamageCase> {};

// The shader starts on such a file and fails only as it reads texels. Status 3 sets this apart
// from a run that could not start (1) and a bad command line (2), and unlike those it leaves a
// picture.
TEST_P(DamagedTexture, isReportedWithTheFirstErrorAndADistinctStatus) {
  const std::string whole = folder.file("whole.ptx"), damaged = folder.file("damaged.ptx");
  writeTexelTexture(whole);
  writeFile(damaged, GetParam().damage(readFile(whole)));
  const ToolResult r = preview({"-q", "--size", "80x60", "--filter", "point"}, damaged);
  EXPECT_EQ(r.exitStatus, 3) << r.err;
  EXPECT_NE(r.err.find("quilt-preview: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" black; the first error: PtexReader error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PtexFile: " + damaged), std::string::npos) << r.err;
  EXPECT_TRUE(fileExists(pngPath));  // the picture shows where
}

// Each entry runs as a test of its own with the entry's name as its ending, such as "truncated".
INSTANTIATE_TEST_SUITE_P(Textures, DamagedTexture, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

struct CannotStartCase {
  const char* name;
  std::string (*makeTexture)(ScratchFolder& folder);  // the ptexFile given to the shader
};

// Files that fail at opening, before a single texel is read: one never created, one of plain text
// and one cut short.
const CannotStartCase kCannotStart[] = {
    {"missingFile", [](ScratchFolder& f) { return f.file("missing.ptx"); }},
    {"notAPtexFile",
     [](ScratchFolder& f) {
       writeFile(f.file("text.ptx"), "this is not a texture\n");
       return f.file("text.ptx");
     }},
    {"truncatedFile",
     [](ScratchFolder& f) {
       writeConstantTexture(f.file("whole.ptx"), kBundledPolygons);
       // 60 bytes are too few to open the texture at all, whereas the half file of the
       // DamagedTexture tests still opens.
       writeFile(f.file("cut.ptx"), readFile(f.file("whole.ptx")).substr(0, 60));
       return f.file("cut.ptx");
     }},
};

class ShaderCannotStart : public Preview, public ::testing::WithParamInterface<CannotStartCase> {};

TEST_P(ShaderCannotStart, exitsWithTheRenderersErrorAndWritesNoPicture) {
  const std::string texture = GetParam().makeTexture(folder);
  const ToolResult r = preview({"-q"}, texture);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("renderer fatal: PTEX ERROR: "), std::string::npos) << r.err;
  // The renderer's error, on one line.
  const size_t reason = r.err.find("quilt-preview: the shader cannot start: PTEX ERROR: ");
  ASSERT_NE(reason, std::string::npos) << r.err;
  // The first line break after the reason must be the last character of the output: the message
  // fills one line and nothing follows it.
  EXPECT_EQ(r.err.find('\n', reason), r.err.size() - 1) << r.err;
  EXPECT_FALSE(fileExists(pngPath));
}

// The shader starts while the mesh is laid out; when the layout fails, the
// user hears of that alone, as when the shader started only afterwards.
TEST_F(Preview, aFailedLayoutIsAllThatIsSaidWhenTheShaderCannotStartEither) {
  const ToolResult r =
      preview({"--plugin", "/nonexistent/libquiltTiler.so"}, folder.file("missing.ptx"));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("cannot load the plug-in"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("renderer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("PTEX"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("shader cannot start"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Textures, ShaderCannotStart, ::testing::ValuesIn(kCannotStart),
                         [](const auto& info) { return std::string(info.param.name); });

// One run with a part of the tool named by option or environment. An exitStatus of 0 also means
// that a picture is expected, any other that none is.
struct DeliverableCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> environment;
  int exitStatus;
  const char* message;  // expected on the standard error
};

// "aPluginThatIsNoPlugin" names a library that exists but is the shader's.
// "optionBeforeEnvironment" gives the environment a path that does not exist, so it can succeed
// only if the option wins.
const DeliverableCase kDeliverables[] = {
    {"missingPlugin",
     {"--plugin", "/nonexistent/libquiltTiler.so"},
     {},
     1,
     "cannot load the plug-in"},
    {"missingShaderLibrary",
     {"--shader", "/nonexistent/libquiltShade.so"},
     {},
     1,
     "cannot load shader library"},
    {"missingDeclarationFromTheEnvironment",
     {},
     {"QUILT_SHADE_DECLARATION=/nonexistent/quiltShade.mi"},
     1,
     "/nonexistent/quiltShade.mi"},
    {"aPluginThatIsNoPlugin",
     {"--plugin", QUILT_SHADE_LIBRARY_FILE},
     {},
     1,
     "cannot load the plug-in"},
    {"optionBeforeEnvironment",
     {"--shader", QUILT_SHADE_LIBRARY_FILE},
     {"QUILT_SHADE_LIBRARY=/nonexistent.so"},
     0,
     "shader " QUILT_SHADE_LIBRARY_FILE},
};

class Deliverables : public Preview, public ::testing::WithParamInterface<DeliverableCase> {};

TEST_P(Deliverables, areFoundOrTheirAbsenceExplained) {
  // A face for each polygon, so that the deliverable under test is the only thing that can go
  // wrong.
  writeConstantTexture(constantPath, kBundledPolygons);
  std::vector<std::string> options = GetParam().options;
  // No -q here: the successful case looks for the line that names the shader in use.
  options.insert(options.end(), {"--size", "40x30"});
  const ToolResult r = preview(options, constantPath, GetParam().environment);
  EXPECT_EQ(r.exitStatus, GetParam().exitStatus) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(fileExists(pngPath), GetParam().exitStatus == 0);
}

INSTANTIATE_TEST_SUITE_P(Locations, Deliverables, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewCommand, helpGoesToTheStandardOutput) {
  const ToolResult r = runTool(previewProgram(), {"--help"});
  EXPECT_EQ(r.exitStatus, 0);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the usage line.
  EXPECT_EQ(r.out.rfind("usage: quilt-preview", 0), 0u) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(PreviewCommand, aBadCommandLineExitsWithStatusTwoAndAHint) {
  // "x.ptx" is not created by the test. Status 2 shows that the command line is refused before the
  // missing file matters.
  const ToolResult r = runTool(previewProgram(), {"--filter", "wobbly", bundledMesh(), "x.ptx"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("quilt-preview: --filter: bad value 'wobbly'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
}

TEST(PreviewCommand, aMeshThatCannotBeReadIsAClearError) {
  ScratchFolder folder;
  const ToolResult r =
      runTool(previewProgram(), {"-o", folder.file("out.png"), folder.file("none.obj"), "x.ptx"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(folder.file("none.obj")), std::string::npos) << r.err;
  EXPECT_FALSE(fileExists(folder.file("out.png")));
}

}  // namespace
}  // namespace quilt::preview
