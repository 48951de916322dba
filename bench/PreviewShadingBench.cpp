// preview_shading: samples per second that the preview gets from the shader
// library: the real libquiltShade.so driven by the renderer stand-in's sample
// loop, on the 1225-face grid texture. evaluate_sample_batch shades the same
// samples with evaluateSample directly, on as many threads handing out work
// the same way, so the difference is what the renderer and the shader's
// entry point add to each sample.
#include "BenchFixtures.h"

#include "quilt/EvaluateSample.h"
#include "quilt/FaceTileEncoding.h"
#include "quilt/renderer/RendererStandIn.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace mr = quilt::renderer;

constexpr int kFaces = 1225;
constexpr size_t kSamples = size_t(1) << 20;
constexpr size_t kRunLength = 64;  // samples a thread takes at a time, as the stand-in does
constexpr int kBoxFilter = 2;
constexpr float kFilterWidth = 0.1f;

struct ShadingFixture {
  std::string path;
  std::vector<mr::TexCoord> samples;
  std::vector<miColor> colours;
  PtexCache* cache = nullptr;  // the direct calls' own, made as the shader makes its
  mr::Renderer renderer;
  mr::ShaderLibrary* library = nullptr;
  mr::ShaderInstance* instance = nullptr;

  ShadingFixture() {
    path = "/tmp/quilt-bench-shading-" + std::to_string(getpid()) + ".ptx";
    std::string error;
    if (!quilt::bench::writeGridFixture(path, kFaces, 6, true, &error))
      fail("cannot write the fixture: " + error);
    drawSamples();
    colours.resize(samples.size());
    cache = PtexCache::create(100, 104857600, false);
    try {
      library = &renderer.loadShaderLibrary(QUILT_SHADE_LIBRARY_PATH, "quiltShade");
      mr::ParameterBlock block(mr::ShaderDeclaration::load(QUILT_SHADE_DECLARATION_PATH));
      block.set("ptexFile", mr::ParameterValue::string(path))
          .set("filterType", mr::ParameterValue::integer(kBoxFilter))
          .set("filterWidth", mr::ParameterValue::scalar(kFilterWidth))
          .set("filterBlur", mr::ParameterValue::scalar(0.0f))
          .set("lerp", mr::ParameterValue::boolean(miFALSE));
      instance = &renderer.createInstance(block);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    if (!library->initShader() || !library->initInstance(*instance))
      fail("the shader did not start");
    warm();
  }
  // One pass of each path first, so that both caches hold every face they use
  // and neither benchmark's first run pays for reading and inflating the file.
  void warm();
  ~ShadingFixture() {
    library->exitInstance(*instance);
    library->exitShader();
    cache->release();
    std::remove(path.c_str());
  }

  // Points inside the face tiles of random faces, as a render's samples are.
  void drawSamples() {
    std::mt19937 rng(4321);
    std::uniform_int_distribution<int> face(0, kFaces - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    samples.resize(kSamples);
    for (mr::TexCoord& s : samples) {
      const float left = quilt::tileLeftU(uint32_t(face(rng)));
      s = {left + quilt::kTileExtent * unit(rng),
           quilt::kTileLowerV + quilt::kTileExtent * unit(rng)};
    }
  }
  [[noreturn]] static void fail(const std::string& why) {
    std::fprintf(stderr, "preview_shading: %s\n", why.c_str());
    std::exit(1);
  }
};

ShadingFixture& fixture() {
  static ShadingFixture f;
  return f;
}

// arg: threads.
void preview_shading(benchmark::State& state) {
  ShadingFixture& f = fixture();
  const unsigned threads = unsigned(state.range(0));
  for (auto _ : state) {
    const mr::SampleLoopResult r = f.renderer.shadeSamples(
        *f.library, *f.instance, f.samples.data(), f.colours.data(), f.samples.size(), threads);
    if (r.failed != 0) state.SkipWithError("the shader failed samples");
    benchmark::DoNotOptimize(f.colours.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.samples.size()));
}

// Shades every sample with evaluateSample directly, on `threads` threads that
// take runs of samples as the stand-in's loop does.
void shadeDirect(ShadingFixture& f, int threads) {
  std::atomic<size_t> next{0};
  auto work = [&f, &next] {
    Ptex::String error;
    for (;;) {
      const size_t begin = next.fetch_add(kRunLength, std::memory_order_relaxed);
      if (begin >= f.samples.size()) break;
      const size_t end = std::min(f.samples.size(), begin + kRunLength);
      for (size_t i = begin; i < end; ++i) {
        float c[4] = {0, 0, 0, 0};
        quilt::evaluateSample(f.cache, f.path.c_str(), f.samples[i].u, f.samples[i].v, kBoxFilter,
                              kFilterWidth, 0.0f, false, c, error);
        f.colours[i] = {c[0], c[1], c[2], c[3]};
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

void ShadingFixture::warm() {
  const mr::SampleLoopResult r =
      renderer.shadeSamples(*library, *instance, samples.data(), colours.data(), samples.size(), 1);
  if (r.failed != 0) fail("the shader failed samples");
  shadeDirect(*this, 1);
}

void evaluate_sample_batch(benchmark::State& state) {
  ShadingFixture& f = fixture();
  const int threads = int(state.range(0));
  for (auto _ : state) {
    shadeDirect(f, threads);
    benchmark::DoNotOptimize(f.colours.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.samples.size()));
}

// Both paths in turn within each iteration, so that the machine's slow swings in
// speed (large on a shared virtual machine) fall on both alike: the counters give
// each path's rate and the preview's share of the direct rate.
void preview_vs_direct(benchmark::State& state) {
  ShadingFixture& f = fixture();
  const unsigned threads = unsigned(state.range(0));
  using Clock = std::chrono::steady_clock;
  Clock::duration previewTime{}, directTime{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    shadeDirect(f, int(threads));
    const Clock::time_point t1 = Clock::now();
    const mr::SampleLoopResult r = f.renderer.shadeSamples(
        *f.library, *f.instance, f.samples.data(), f.colours.data(), f.samples.size(), threads);
    const Clock::time_point t2 = Clock::now();
    if (r.failed != 0) state.SkipWithError("the shader failed samples");
    directTime += t1 - t0;
    previewTime += t2 - t1;
    benchmark::DoNotOptimize(f.colours.data());
  }
  const double samples = double(state.iterations()) * double(f.samples.size());
  const double previewSeconds = std::chrono::duration<double>(previewTime).count();
  const double directSeconds = std::chrono::duration<double>(directTime).count();
  state.counters["preview_per_s"] = samples / previewSeconds;
  state.counters["direct_per_s"] = samples / directSeconds;
  state.counters["preview_share"] = directSeconds / previewSeconds;
}

void threadCounts(benchmark::internal::Benchmark* b) {
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
  b->ArgName("threads");
  b->UseRealTime();
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(preview_shading)->Apply(threadCounts);
BENCHMARK(evaluate_sample_batch)->Apply(threadCounts);
// Many turns of both, so that one slow spell of the machine moves the share little.
BENCHMARK(preview_vs_direct)->Apply(threadCounts)->MinTime(2.0);

}  // namespace
