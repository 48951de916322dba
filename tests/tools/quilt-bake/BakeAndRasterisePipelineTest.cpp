// The bundled mesh, baked, laid out with the face-tile encoding and drawn by
// the preview's rasteriser with the shader's own sample evaluation.
#include <atomic>
#include <cmath>
#include <memory>
#include <queue>

#include <gtest/gtest.h>

#include "BakePtex.h"
#include "Camera.h"
#include "ObjMesh.h"
#include "Rasteriser.h"
#include "ScratchFolder.h"
#include "quilt/EvaluateSample.h"
#include "quilt/FaceTileEncoding.h"

namespace quilt {
namespace {

using test::ScratchFolder;

constexpr int kBoxFilter = 2;

// The triangles a host hands a renderer after the layout: each polygon's
// corners carry the face-tile UVs; quads are split along corners 0-2.
std::vector<PreviewTriangle> faceTileTriangles(const ObjMesh& mesh, std::vector<int>& polygonOf) {
  std::vector<PreviewTriangle> triangles;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int n = mesh.cornerCount(p);
    if (n != 3 && n != 4) continue;
    CornerWrite writes[4];
    faceTileCornerWrites(uint32_t(p), n, writes);
    Vec2 uv[4];
    for (const CornerWrite& w : writes) uv[w.corner] = {w.uv.u, w.uv.v};
    for (int k = 1; k + 1 < n; ++k) {
      triangles.push_back(
          {{mesh.cornerPosition(p, 0), mesh.cornerPosition(p, k), mesh.cornerPosition(p, k + 1)},
           {uv[0], uv[k], uv[k + 1]}});
      polygonOf.push_back(p);
    }
  }
  return triangles;
}

struct CacheCloser {
  void operator()(PtexCache* c) const { c->release(); }
};

class BakeAndRasterise : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(
        loadObjMesh(std::string(QUILT_SOURCE_DIR) + "/examples/quilt-demo.obj", mesh, error))
        << error;
    BakeReport report;
    BakeOptions options;
    options.faceResLog2 = 4;
    ASSERT_TRUE(bakePtex(mesh, options, ptexPath, report, error)) << error;
    cache.reset(PtexCache::create(100, 104857600, false));
  }

  Rgba evaluate(float u, float v) {
    float colour[4] = {-1, -1, -1, -1};
    Ptex::String error;
    if (evaluateSample(cache.get(), ptexPath.c_str(), u, v, kBoxFilter, 0.1f, 0.0f, false, colour,
                       error) != SampleOutcome::colourWritten)
      return {-1, -1, -1, -1};
    return {colour[0], colour[1], colour[2], colour[3]};
  }

  ScratchFolder folder;
  std::string ptexPath = folder.file("quilt-demo.ptx");
  ObjMesh mesh;
  std::unique_ptr<PtexCache, CacheCloser> cache;
};

TEST_F(BakeAndRasterise, everyPixelInsideTheSilhouetteIsShadedAsTheShaderShadesItsUv) {
  ASSERT_EQ(mesh.polygonCount(), 400);
  const int size = 64;
  const Camera camera = frameBounds(mesh.bounds(), size, size);
  std::atomic<int> failedSamples{0};
  std::vector<int> polygonOf;
  RenderSettings settings;
  settings.recordFirstSamples = true;
  const RenderResult r = renderTriangles(faceTileTriangles(mesh, polygonOf), camera, settings,
                                         [&](const ShadingPoint& p) {
                                           const Rgba c = evaluate(p.u, p.v);
                                           if (c.a < 0) ++failedSamples;
                                           return c;
                                         });
  EXPECT_EQ(failedSamples.load(), 0);

  // Background reachable from the picture's border; anything else must be covered.
  std::vector<char> outside(size_t(size) * size, 0);
  std::queue<int> open;
  for (int i = 0; i < size; ++i)
    for (int edge : {i, (size - 1) * size + i, i * size, i * size + size - 1}) open.push(edge);
  while (!open.empty()) {
    const int i = open.front();
    open.pop();
    if (outside[i] || r.coverage[i] > 0) continue;
    outside[i] = 1;
    const int x = i % size, y = i / size;
    if (x > 0) open.push(i - 1);
    if (x + 1 < size) open.push(i + 1);
    if (y > 0) open.push(i - size);
    if (y + 1 < size) open.push(i + size);
  }
  int inside = 0;
  for (int i = 0; i < size * size; ++i) {
    if (outside[i]) continue;
    ++inside;
    EXPECT_GT(r.coverage[i], 0.0f) << "hole at pixel " << i % size << "," << i / size;
  }
  EXPECT_GT(inside, size * size / 4);  // the mesh fills a good part of the picture

  // Pixels show exactly what the shader gives for their UV.
  int compared = 0;
  for (int i = 0; i < size * size; i += 97) {
    if (r.firstSampleTriangle[i] < 0) continue;
    const Vec2 uv = r.firstSampleUv[i];
    const Rgba direct = evaluate(uv.x, uv.y);
    EXPECT_EQ(r.pixels[i].r, direct.r) << "pixel " << i;
    EXPECT_EQ(r.pixels[i].g, direct.g) << "pixel " << i;
    EXPECT_EQ(r.pixels[i].b, direct.b) << "pixel " << i;
    // The UV lies inside the tile of the polygon the triangle came from.
    EXPECT_EQ(int(std::floor(uv.x)), polygonOf[r.firstSampleTriangle[i]]) << "pixel " << i;
    EXPECT_GT(uv.x - std::floor(uv.x), 0.04f);
    EXPECT_LT(uv.x - std::floor(uv.x), 0.96f);
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace quilt
