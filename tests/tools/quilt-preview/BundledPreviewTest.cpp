// The main job end to end: the bundled mesh baked by quilt-bake, rendered by
// quilt-preview through the plug-in and the shader library, and the picture
// checked against the shader's own sample evaluation at the UVs the preview
// used, and against the mesh's outline on screen.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "Camera.h"
#include "ObjMesh.h"
#include "PngImage.h"
#include "PreviewTestSupport.h"
#include "ToolRun.h"
#include "UvBuffer.h"
#include "quilt/EvaluateSample.h"
#include "quilt/FaceTileEncoding.h"

namespace quilt::preview {
namespace {

// Runs the bake and the preview once on the bundled mesh and checks what came out from several
// sides. The suite's set-up builds one BundledRun, which the tests share through a static pointer
// and only read, so they may run in any order. SetUp checks exit statuses, load errors and picture
// sizes before each test, which keeps the pixel loops in range. The tests then read the messages,
// evaluate the shader's samples again at the recorded UVs, and compare coverage and UVs with the
// mesh projected by the same framing.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The size, filter and width here repeat the options BundledRun gives the preview; change them
// together, or the pixels are compared with another filter's colours.
constexpr int kBoxFilter = 2;
constexpr float kFilterWidth = 0.1f;

struct CacheCloser {
  void operator()(PtexCache* c) const { c->release(); }
};

// The negated test sends NaN to 0 along with zero and negative values, so lround never gets one.
// Values above 1 are capped: 0.5 gives 127.5 and rounds to 128, while 1.7 gives 255.
uint8_t toByte(float value) {
  if (!(value > 0.0f)) return 0;
  return uint8_t(std::lround(std::fmin(value, 1.0f) * 255.0f));
}

// One bake and one unlit, box-filtered preview of one sample a pixel, shared
// by the tests of this suite.
struct BundledRun {
  // Must stay the first member: the path initialisers below call it, and members are initialised
  // in the order of declaration.
  ScratchFolder folder;
  std::string ptexPath = folder.file("quilt-demo.ptx");
  std::string pngPath = folder.file("quilt-demo.png");
  std::string uvPath = folder.file("quilt-demo.uv");
  ToolResult bake, preview;
  ObjMesh mesh;
  RgbaImage image;
  UvBuffer uvs;
  std::string error;

  BundledRun() {
    bake = runTool(bakeProgram(), {bundledMesh(), ptexPath});
    // One sample a pixel and no light leave each pixel with the colour at a single UV, which is
    // what makes an exact comparison possible.
    preview = runTool(previewProgram(),
                      {"--filter", "box", "--width", "0.1", "--size", "160x120", "--samples", "1",
                       "--no-light", "--uv-out", uvPath, "-o", pngPath, bundledMesh(), ptexPath});
    // The reads stop at the first that fails. A fatal assertion cannot return from a constructor,
    // so the message is kept for SetUp to report.
    if (loadObjMesh(bundledMesh(), mesh, error) && readPng(pngPath, image, error))
      readUvBuffer(uvPath, uvs, error);
  }
};

class BundledPreview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run = new BundledRun; }
  static void TearDownTestSuite() {
    delete run;
    run = nullptr;
  }
  void SetUp() override {
    // The exit statuses come first, so that a failed tool shows its own error output and not the
    // missing file that follows from it.
    ASSERT_EQ(run->bake.exitStatus, 0) << run->bake.err;
    ASSERT_EQ(run->preview.exitStatus, 0) << run->preview.err;
    ASSERT_TRUE(run->error.empty()) << run->error;
    ASSERT_EQ(run->image.width, kWidth);
    ASSERT_EQ(run->image.height, kHeight);
    ASSERT_EQ(run->uvs.width, kWidth);
    ASSERT_EQ(run->uvs.height, kHeight);
  }
  // A NaN in the UV buffer marks a pixel where no surface was shaded.
  static bool covered(int x, int y) { return !std::isnan(run->uvs.at(x, y).x); }

  static BundledRun* run;
};

BundledRun* BundledPreview::run = nullptr;

TEST_F(BundledPreview, bothHostsReportOnTheStandardErrorWithoutAProgressBarOnAPipe) {
  const std::string& err = run->preview.err;
  EXPECT_NE(err.find("host: Laying out: quilt_demoShape"), std::string::npos) << err;
  EXPECT_NE(err.find("renderer: quiltShade :: Opening " + run->ptexPath), std::string::npos) << err;
  // The shader starts while the mesh is laid out, but speaks after the host.
  EXPECT_LT(err.find("host: Laying out"), err.find("renderer: quiltShade :: Opening")) << err;
  EXPECT_NE(err.find("numFaces: 400"), std::string::npos) << err;
  EXPECT_NE(err.find("M samples/s"), std::string::npos) << err;
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  // A carriage return or an escape would come from redrawing a line, which has no place on a pipe.
  EXPECT_EQ(err.find('\r'), std::string::npos);
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  EXPECT_TRUE(run->preview.out.empty()) << run->preview.out;
}

TEST_F(BundledPreview, everyShadedPixelShowsWhatTheSampleEvaluationGivesAtItsUv) {
  // Up to 100 open files and 100 MiB (100 * 1024 * 1024 bytes), without premultiplied alpha. One
  // cache serves the whole loop.
  std::unique_ptr<PtexCache, CacheCloser> cache(PtexCache::create(100, 104857600, false));
  int compared = 0, mismatches = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!covered(x, y)) continue;
      const Vec2 uv = run->uvs.at(x, y);
      float colour[4] = {-1, -1, -1, -1};
      Ptex::String error;
      ASSERT_EQ(evaluateSample(cache.get(), run->ptexPath.c_str(), uv.x, uv.y, kBoxFilter,
                               kFilterWidth, 0.0f, false, colour, error),
                SampleOutcome::colourWritten)
          << error.c_str();
      const uint8_t* pixel = run->image.pixel(x, y);
      const bool same = pixel[0] == toByte(colour[0]) && pixel[1] == toByte(colour[1]) &&
                        pixel[2] == toByte(colour[2]) && pixel[3] == 255;
      // The count goes up only on a mismatch, and only the first five are described; the total is
      // checked after the loops.
      if (!same && ++mismatches <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " at uv " << uv.x << "," << uv.y << " shows "
                      << int(pixel[0]) << " " << int(pixel[1]) << " " << int(pixel[2]) << " "
                      << int(pixel[3]) << ", the shader gives " << colour[0] << " " << colour[1]
                      << " " << colour[2];
      ++compared;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(compared, kWidth * kHeight / 5);  // the mesh fills a good part of the picture
}

TEST_F(BundledPreview, noPixelInsideTheSilhouetteIsLeftUnshadedAndNoneOutsideIsDrawn) {
  const ScreenMesh screen(run->mesh, frameBounds(run->mesh.bounds(), kWidth, kHeight));
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      const uint8_t alpha = run->image.pixel(x, y)[3];
      // The margin of 0.75 is more than the 0.71 from a pixel's centre to its corner. Pixels on
      // the outline satisfy neither test and are left unchecked.
      if (screen.coveredAround(cx, cy, 0.75f)) {
        ++inside;
        EXPECT_TRUE(covered(x, y) && alpha == 255) << "unshaded pixel " << x << "," << y;
      } else if (screen.clearAround(cx, cy, 0.75f)) {
        ++outside;
        EXPECT_TRUE(!covered(x, y) && alpha == 0)
            << "pixel " << x << "," << y << " drawn outside the mesh";
      }
    }
  }
  EXPECT_GT(inside, kWidth * kHeight / 5);
  EXPECT_GT(outside, kWidth * kHeight / 5);
}

TEST_F(BundledPreview, eachPixelIsShadedAtTheLayoutsUvOfThePolygonInFrontOfIt) {
  const ScreenMesh screen(run->mesh, frameBounds(run->mesh.bounds(), kWidth, kHeight));
  int checked = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      // Negative where no one polygon fills the surroundings of the pixel's centre; such pixels
      // are skipped, as rounding could give them to either neighbour.
      const int polygon = screen.solidPolygonAt(cx, cy, 0.75f);
      if (polygon < 0) continue;
      ASSERT_TRUE(covered(x, y)) << "pixel " << x << "," << y;
      Vec2 expected;
      screen.frontPolygonAt(cx, cy, &expected);
      const Vec2 uv = run->uvs.at(x, y);
      EXPECT_EQ(decodeFaceTile(uv.x, uv.y).faceId, polygon) << "pixel " << x << "," << y;
      EXPECT_NEAR(uv.x, expected.x, 2e-3f) << "pixel " << x << "," << y;
      EXPECT_NEAR(uv.y, expected.y, 2e-3f) << "pixel " << x << "," << y;
      ++checked;
    }
  }
  // At least 1920 of the 19200 pixels, a lower bar than the silhouette test's 3840 because pixels
  // near polygon edges are skipped.
  EXPECT_GT(checked, kWidth * kHeight / 10);
}

}  // namespace
}  // namespace quilt::preview
