// evaluate_sample: samples per second through evaluateSample on the 1225-face
// 64x64 uint8 RGBA grid, at random tile coordinates, as the shader calls it.
#include "BenchFixtures.h"

#include "quilt/EvaluateSample.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFaces = 1225;

// One fixture file and one cache shared by every benchmark of this file, as
// the shader shares its cache between render threads.
struct SampleFixture {
  std::string path;
  quilt::bench::IsolatedPath samplePath;  // what every sampling thread passes
  PtexCache* cache = nullptr;

  SampleFixture() {
    path = "/tmp/quilt-bench-sample-" + std::to_string(getpid()) + ".ptx";
    std::string error;
    if (!samplePath.set(path) || !quilt::bench::writeGridFixture(path, kFaces, 6, true, &error)) {
      std::fprintf(stderr, "evaluate_sample: cannot write fixture %s: %s\n", path.c_str(), error.c_str());
      std::exit(1);
    }
    cache = PtexCache::create(100, 104857600);
    warm();
  }
  // Loads every face's data once, as the first frames of a render would, so that
  // whichever case runs first does not pay for reading and inflating the file.
  void warm() {
    float colour[4];
    for (int face = 0; face < kFaces; face++)
      for (int filterType : {2, 4}) {
        Ptex::String error;
        quilt::evaluateSample(cache, path.c_str(), face + 0.5f, 0.5f, filterType, 0.01f, 0.0f,
                              true, colour, error);
      }
  }
  ~SampleFixture() {
    cache->release();
    std::remove(path.c_str());
  }
};

SampleFixture& fixture() {
  static SampleFixture f;
  return f;
}

// args: filter type, width x 1000.
void evaluate_sample(benchmark::State& state) {
  SampleFixture& f = fixture();
  const int filterType = static_cast<int>(state.range(0));
  const float width = static_cast<float>(state.range(1)) / 1000.0f;

  // Coordinates drawn up front so the loop measures only the sample.
  std::mt19937 rng(1234 + state.thread_index());
  std::uniform_real_distribution<float> uDist(0.0f, static_cast<float>(kFaces));
  std::uniform_real_distribution<float> vDist(0.0f, 1.0f);
  std::vector<float> coords(2 * 4096);
  for (size_t i = 0; i < coords.size(); i += 2) {
    coords[i] = uDist(rng);
    coords[i + 1] = vDist(rng);
  }

  size_t i = 0;
  float colour[4];
  for (auto _ : state) {
    Ptex::String error;
    quilt::evaluateSample(f.cache, f.samplePath.c_str(), coords[i], coords[i + 1], filterType, width,
                          0.0f, true, colour, error);
    benchmark::DoNotOptimize(colour);
    i = (i + 2) % coords.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void sampleArgs(benchmark::internal::Benchmark* b) {
  for (int type : {2, 4})              // box, bicubic
    for (int widthMilli : {1000, 10})  // width 1 and 0.01
      b->Args({type, widthMilli});
  b->ArgNames({"filter", "width_milli"});
  b->UseRealTime();
  // 1 thread and every core, with the counts between to show how it scales.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (int threads = 1; threads < cores; threads *= 2) b->Threads(threads);
  if (cores > 1) b->Threads(cores);
}

BENCHMARK(evaluate_sample)->Apply(sampleArgs);

}  // namespace
