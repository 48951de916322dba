// preview_shade: samples per second of the preview's rasteriser shading the
// bundled mesh through evaluateSample, against preview_shade_baseline, the
// same samples' UVs fed straight to evaluateSample on as many threads, so the
// rasteriser's share shows. preview_rasterise draws with a trivial shader,
// preview_rasterise_sphere so a large mesh.
#include "BakePtex.h"
#include "BenchMeshes.h"
#include "Camera.h"
#include "ObjMesh.h"
#include "ParallelFor.h"
#include "Rasteriser.h"
#include "quilt/EvaluateSample.h"
#include "quilt/FaceTileEncoding.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kImageSize = 768;
constexpr int kBoxFilter = 2;
constexpr float kFilterWidth = 0.1f;

// The bundled mesh, beside this file's folder.
std::string demoMeshPath() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../examples/quilt-demo.obj";
}

// Each polygon's corners with their face-tile UVs, quads split along 0-2.
std::vector<quilt::PreviewTriangle> faceTileTriangles(const quilt::ObjMesh& mesh) {
  std::vector<quilt::PreviewTriangle> triangles;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int n = mesh.cornerCount(p);
    if (n != 3 && n != 4) continue;
    quilt::CornerWrite writes[4];
    quilt::faceTileCornerWrites(uint32_t(p), n, writes);
    quilt::Vec2 uv[4];
    for (const quilt::CornerWrite& w : writes) uv[w.corner] = {w.uv.u, w.uv.v};
    for (int k = 1; k + 1 < n; ++k)
      triangles.push_back(
          {{mesh.cornerPosition(p, 0), mesh.cornerPosition(p, k), mesh.cornerPosition(p, k + 1)},
           {uv[0], uv[k], uv[k + 1]}});
  }
  return triangles;
}

struct PreviewFixture {
  std::string path;
  PtexCache* cache = nullptr;
  std::vector<quilt::PreviewTriangle> triangles;
  quilt::Camera camera;
  std::vector<quilt::Vec2> sampleUvs;  // every covered pixel's UV, in pixel order

  PreviewFixture() {
    path = "/tmp/quilt-bench-preview-" + std::to_string(getpid()) + ".ptx";
    quilt::ObjMesh mesh;
    std::string error;
    quilt::BakeReport report;
    if (!quilt::loadObjMesh(demoMeshPath(), mesh, error) ||
        !quilt::bakePtex(mesh, quilt::BakeOptions{}, path, report, error)) {
      std::fprintf(stderr, "preview_shade: cannot prepare the fixture: %s\n", error.c_str());
      std::exit(1);
    }
    cache = PtexCache::create(100, 104857600);
    triangles = faceTileTriangles(mesh);
    camera = quilt::frameBounds(mesh.bounds(), kImageSize, kImageSize);
    quilt::RenderSettings settings;
    settings.recordFirstSamples = true;
    const quilt::RenderResult r =
        quilt::renderTriangles(triangles, camera, settings,
                               [this](const quilt::ShadingPoint& p) { return shade(p.u, p.v); });
    for (size_t i = 0; i < r.firstSampleUv.size(); ++i)
      if (r.firstSampleTriangle[i] >= 0) sampleUvs.push_back(r.firstSampleUv[i]);
  }
  ~PreviewFixture() {
    cache->release();
    std::remove(path.c_str());
  }

  quilt::Rgba shade(float u, float v) const {
    float c[4] = {0, 0, 0, 0};
    Ptex::String error;
    quilt::evaluateSample(cache, path.c_str(), u, v, kBoxFilter, kFilterWidth, 0.0f, false, c,
                          error);
    return {c[0], c[1], c[2], c[3]};
  }
};

PreviewFixture& fixture() {
  static PreviewFixture f;
  return f;
}

// Renders the fixture's triangles with `shader` on range(0) worker threads.
template <typename Shader>
void renderFixture(benchmark::State& state, const Shader& shader) {
  PreviewFixture& f = fixture();
  quilt::RenderSettings settings;
  settings.threads = int(state.range(0));
  int64_t samples = 0;
  for (auto _ : state) {
    const quilt::RenderResult r = quilt::renderTriangles(f.triangles, f.camera, settings, shader);
    samples += r.stats.samplesShaded;
    benchmark::DoNotOptimize(r.pixels.data());
  }
  state.SetItemsProcessed(samples);
}

// arg: worker threads.
void preview_shade(benchmark::State& state) {
  PreviewFixture& f = fixture();
  renderFixture(state, [&f](const quilt::ShadingPoint& p) { return f.shade(p.u, p.v); });
}

void preview_shade_baseline(benchmark::State& state) {
  PreviewFixture& f = fixture();
  const int threads = int(state.range(0));
  const int chunks = 4 * kImageSize;
  for (auto _ : state) {
    quilt::parallelFor(chunks, threads, [&f](int chunk, int) {
      const size_t begin = f.sampleUvs.size() * chunk / chunks,
                   end = f.sampleUvs.size() * (chunk + 1) / chunks;
      for (size_t i = begin; i < end; ++i)
        benchmark::DoNotOptimize(f.shade(f.sampleUvs[i].x, f.sampleUvs[i].y));
    });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.sampleUvs.size()));
}

void preview_rasterise(benchmark::State& state) {
  renderFixture(state, [](const quilt::ShadingPoint& p) { return quilt::Rgba{p.u, p.v, 0, 1}; });
}

// The preview's own scene: the 234,612-triangle sphere of preview_threads at
// 1600 x 1200 with 2 x 2 samples a pixel, drawn with a trivial shader, so
// that setting up, binning and scanning a large mesh shows by itself.
void preview_rasterise_sphere(benchmark::State& state) {
  static const quilt::ObjMesh sphere = quilt::bench::bumpySphere(344, 342);
  static const std::vector<quilt::PreviewTriangle> triangles = faceTileTriangles(sphere);
  const quilt::Camera camera = quilt::frameBounds(sphere.bounds(), 1600, 1200);
  quilt::RenderSettings settings;
  settings.samplesPerSide = 2;
  settings.threads = int(state.range(0));
  int64_t samples = 0;
  for (auto _ : state) {
    const quilt::RenderResult r =
        quilt::renderTriangles(triangles, camera, settings, [](const quilt::ShadingPoint& p) {
          return quilt::Rgba{p.u, p.v, 0, 1};
        });
    samples += r.stats.samplesShaded;
    benchmark::DoNotOptimize(r.pixels.data());
  }
  state.SetItemsProcessed(samples);
}

void threadCounts(benchmark::internal::Benchmark* b) {
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
}

BENCHMARK(preview_shade)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(preview_shade_baseline)
    ->Apply(threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(preview_rasterise)->Apply(threadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(preview_rasterise_sphere)
    ->Apply(threadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
