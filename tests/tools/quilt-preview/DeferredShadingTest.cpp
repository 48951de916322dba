// Shading every visible sample in one batch after rasterising gives the
// picture that shading each sample as it is rasterised gives.
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Camera.h"
#include "DeferredShading.h"
#include "ObjMesh.h"
#include "PreviewTestSupport.h"

namespace quilt {
namespace {

// Sets the deferred renderer against the one that shades while rasterising, with this function of
// the UV in place of a shader. Both routes take their colours from it, so a difference between the
// pictures comes from the rendering and not from the shading. bundledTriangles supplies the
// triangles and the bounds from which the camera is framed. The batch callbacks fill an array of
// colours and return how many samples failed, which the render reports in failedSamples.
Rgba pattern(float u, float v) {
  return {u - std::floor(u), v, 0.25f + 0.5f * std::fabs(std::sin(u * 7.0f)), 1.0f};
}

// The bundled mesh with a UV made from each corner's position, so that the
// colour varies within every triangle.
std::vector<PreviewTriangle> bundledTriangles(Bounds3& bounds) {
  ObjMesh mesh;
  std::string error;
  // A fatal assertion needs a function returning void, so a failed load is reported here and the
  // function goes on.
  EXPECT_TRUE(loadObjMesh(preview::bundledMesh(), mesh, error)) << error;
  bounds = mesh.bounds();
  std::vector<PreviewTriangle> triangles;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    // A fan from corner 0: a quad gives k = 1 and 2, so corners 0, 1, 2 and then 0, 2, 3.
    for (int k = 1; k + 1 < mesh.cornerCount(p); ++k) {
      PreviewTriangle t;
      const int corners[3] = {0, k, k + 1};
      for (int i = 0; i < 3; ++i) {
        t.position[i] = mesh.cornerPosition(p, corners[i]);
        // The u may leave 0 to 1, and pattern wraps it: a corner at (0.5, 0, 0.25) gets u = 1.25
        // and v = 0.5, so its red is 0.25.
        t.uv[i] = {t.position[i].x * 2.0f + t.position[i].z, t.position[i].y * 0.5f + 0.5f};
      }
      triangles.push_back(t);
    }
  }
  return triangles;
}

// Plain counters without a lock, so the test relies on the batches being shaded one at a time.
struct Counted {
  int batches = 0;
  size_t samples = 0;
};

TEST(DeferredShading, resolvesTheSamePictureAsShadingWhileRasterising) {
  Bounds3 bounds;
  const std::vector<PreviewTriangle> triangles = bundledTriangles(bounds);
  const Camera camera = frameBounds(bounds, 256, 192);
  RenderSettings settings;
  // Nine samples a pixel, lighting and a half-transparent background bring averaging, light and
  // blending at the outline into the comparison.
  settings.samplesPerSide = 3;
  settings.lighting = true;
  settings.background = {0.1f, 0.2f, 0.3f, 0.5f};
  settings.threads = 4;

  const RenderResult direct = renderTriangles(
      triangles, camera, settings, [](const ShadingPoint& p) { return pattern(p.u, p.v); });

  Counted counted;
  // Starting at -1 lets a first report of 0 samples pass the check that progress strictly rises.
  int64_t lastDone = -1, lastTotal = -1;
  const ShadeBatch shade = [&counted](const renderer::TexCoord* samples, miColor* colours,
                                      size_t count) {
    ++counted.batches;
    counted.samples += count;
    for (size_t i = 0; i < count; ++i) {
      const Rgba c = pattern(samples[i].u, samples[i].v);
      colours[i] = {c.r, c.g, c.b, c.a};
    }
    // No sample failed.
    return size_t(0);
  };
  const DeferredRender deferred =
      renderDeferred(triangles, camera, settings, shade, 4, [&](int64_t done, int64_t total) {
        EXPECT_GT(done, lastDone);
        lastDone = done;
        lastTotal = total;
      });

  ASSERT_EQ(deferred.image.pixels.size(), direct.pixels.size());
  for (size_t i = 0; i < direct.pixels.size(); ++i) {
    const Rgba& a = direct.pixels[i];
    const Rgba& b = deferred.image.pixels[i];
    ASSERT_NEAR(a.r, b.r, 1e-5f) << "pixel " << i;
    ASSERT_NEAR(a.g, b.g, 1e-5f) << "pixel " << i;
    ASSERT_NEAR(a.b, b.b, 1e-5f) << "pixel " << i;
    // Alpha is compared exactly: pattern's alpha is constantly 1, so it depends on coverage and
    // the background alone, while colours may differ by rounding.
    ASSERT_EQ(a.a, b.a) << "pixel " << i;
  }
  EXPECT_EQ(deferred.samples, direct.stats.samplesShaded);
  EXPECT_EQ(int64_t(counted.samples), deferred.samples);
  EXPECT_EQ(lastDone, deferred.samples);
  EXPECT_EQ(lastTotal, deferred.samples);
  // Four batches were asked for; each but the last holds at least the minimum.
  EXPECT_GE(counted.batches, 1);
  EXPECT_LE(counted.batches, 4);
  // With three batches, the first two alone must account for twice the minimum; with one batch the
  // bound is 0.
  EXPECT_GE(deferred.samples, int64_t(kMinBatchSize) * (counted.batches - 1));
  EXPECT_EQ(deferred.failedSamples, 0u);
}

// The shader gets the samples tile by tile in picture order, as one worker
// finds them, whichever workers found them: neighbouring samples side by side.
TEST(DeferredShading, batchesTheSamplesInPictureOrderOnAnyThreadCount) {
  Bounds3 bounds;
  const std::vector<PreviewTriangle> triangles = bundledTriangles(bounds);
  const Camera camera = frameBounds(bounds, 200, 150);
  auto batch = [&](int threads) {
    RenderSettings settings;
    settings.samplesPerSide = 2;
    settings.threads = threads;
    std::vector<std::pair<float, float>> order;
    renderDeferred(triangles, camera, settings,
                   [&order](const renderer::TexCoord* samples, miColor*, size_t count) {
                     for (size_t i = 0; i < count; ++i)
                       order.emplace_back(samples[i].u, samples[i].v);
                     return size_t(0);
                   });
    return order;
  };
  const std::vector<std::pair<float, float>> one = batch(1);
  // Keeps two empty or nearly empty lists from passing as equal.
  EXPECT_GT(one.size(), 10000u);
  EXPECT_TRUE(one == batch(5));
}

TEST(DeferredShading, countsTheSamplesTheShaderFailedAndLeavesThemBlack) {
  Bounds3 bounds;
  const std::vector<PreviewTriangle> triangles = bundledTriangles(bounds);
  RenderSettings settings;
  settings.threads = 3;
  // Reports the whole batch as failed and writes no colour, so the black checked below has to come
  // from the renderer.
  const ShadeBatch failEverything = [](const renderer::TexCoord*, miColor*, size_t count) {
    return count;
  };
  const DeferredRender render =
      renderDeferred(triangles, frameBounds(bounds, 64, 48), settings, failEverything);
  EXPECT_GT(render.samples, 0);
  EXPECT_EQ(render.failedSamples, size_t(render.samples));
  // This covers the pixels beside the mesh too, so it also needs the default background to be
  // black.
  for (const Rgba& p : render.image.pixels) {
    ASSERT_EQ(p.r, 0.0f);
    ASSERT_EQ(p.g, 0.0f);
    ASSERT_EQ(p.b, 0.0f);
  }
}

}  // namespace
}  // namespace quilt
