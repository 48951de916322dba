// ptex_filter: PtexFilter::eval per second for every filter type with the
// shader's footprint ((1,0), (0,1)) at widths 1, 0.1 and 0.01, on a 1225-face
// grid of 64x64 uint8 RGBA faces read through a PtexCache; and getFilter +
// release alone, which the shader pays once per sample.

#include "BenchFixtures.h"
#include "ScratchFolder.h"

#include <Ptexture.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFaces = 1225;
constexpr int kResLog2 = 6;

// The fixture file, written once per run into a fresh temporary folder and
// removed at exit, and the cache that serves it.
class FilterFixture {
 public:
  FilterFixture() {
    std::string path = folder_.file("grid1225.ptx");
    std::string error;
    if (!quilt::bench::writeGridFixture(path, kFaces, kResLog2, true, &error)) {
      error_ = error;
      return;
    }
    path_ = path;
    cache_ = PtexCache::create(100, 104857600);
    Ptex::String openError;
    texture_ = cache_->get(path_.c_str(), openError);
    if (!texture_) error_ = std::string("cannot open the fixture: ") + openError.c_str();
  }
  ~FilterFixture() {
    if (texture_) texture_->release();
    if (cache_) cache_->release();
  }
  PtexTexture* texture() const { return texture_; }
  const std::string& error() const { return error_; }

 private:
  quilt::test::ScratchFolder folder_{"quilt-bench-filter-"};
  std::string path_, error_;
  PtexCache* cache_ = nullptr;
  PtexTexture* texture_ = nullptr;
};

PtexTexture* gridTexture(benchmark::State& state) {
  static FilterFixture fixture;
  if (!fixture.texture()) state.SkipWithError(fixture.error().c_str());
  return fixture.texture();
}

// Sample points spread over the grid the way a render visits it: every face,
// and positions anywhere in a face, corners and edges included.
struct SamplePoint {
  int face;
  float u, v;
};

const std::vector<SamplePoint>& samplePoints() {
  static const std::vector<SamplePoint> points = [] {
    std::vector<SamplePoint> p;
    uint32_t state = 12345;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return float(state >> 8) * (1.0f / 16777216.0f);
    };
    for (int i = 0; i < 4096; i++) {
      int face = int(next() * kFaces) % kFaces;
      p.push_back({face, next(), next()});
    }
    return p;
  }();
  return points;
}

const char* const kFilterNames[] = {"point",   "bilinear", "box",        "gaussian",
                                    "bicubic", "bspline",  "catmullrom", "mitchell"};

void evalFilter(benchmark::State& state, int type, float width) {
  PtexTexture* tx = gridTexture(state);
  if (!tx) return;
  PtexFilter::Options opts(PtexFilter::FilterType(type), false, 1.0f);
  PtexFilter* filter = PtexFilter::getFilter(tx, opts);
  if (!filter) {
    state.SkipWithError("no filter");
    return;
  }
  const std::vector<SamplePoint>& points = samplePoints();
  size_t i = 0;
  float result[4];
  for (auto _ : state) {
    const SamplePoint& p = points[i];
    i = (i + 1) & (points.size() - 1);
    filter->eval(result, 0, 4, p.face, p.u, p.v, 1.0f, 0.0f, 0.0f, 1.0f, width, 0.0f);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  filter->release();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void ptex_filter_get_release(benchmark::State& state) {
  PtexTexture* tx = gridTexture(state);
  if (!tx) return;
  PtexFilter::Options opts(PtexFilter::FilterType(state.range(0)), false, 1.0f);
  for (auto _ : state) {
    PtexFilter* filter = PtexFilter::getFilter(tx, opts);
    benchmark::DoNotOptimize(filter);
    filter->release();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ptex_filter_get_release)
    ->Arg(PtexFilter::f_bilinear)
    ->Arg(PtexFilter::f_gaussian)
    ->ArgName("type");

// ptex_filter_eval/<type>/width:<w>
[[maybe_unused]] const bool kEvalRegistered = [] {
  const float widths[] = {1.0f, 0.1f, 0.01f};
  const char* widthNames[] = {"1", "0.1", "0.01"};
  for (int type = 0; type < 8; type++) {
    for (int w = 0; w < 3; w++) {
      std::string name =
          std::string("ptex_filter_eval/") + kFilterNames[type] + "/width:" + widthNames[w];
      float width = widths[w];
      benchmark::RegisterBenchmark(
          name.c_str(), [type, width](benchmark::State& state) { evalFilter(state, type, width); });
    }
  }
  return true;
}();

}  // namespace
