// evaluate_sample: samples per second through evaluateSample on the 1225-face
// 64x64 uint8 RGBA grid, at random tile coordinates, as the shader calls it.
#include "BenchFixtures.h"

#include "quilt/EvaluateSample.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif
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
      std::fprintf(stderr, "evaluate_sample: cannot write fixture %s: %s\n", path.c_str(),
                   error.c_str());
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
        quilt::evaluateSample(cache, path.c_str(), face + 0.5f, 0.5f, filterType, 0.01f, 0.0f, true,
                              colour, error);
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

// Random tile coordinates (u over all tiles, v in [0, 1]) for one thread, drawn
// up front so that the loops measure only the samples.
std::vector<float> sampleCoordinates(int thread) {
  std::mt19937 rng(1234 + thread);
  std::uniform_real_distribution<float> uDist(0.0f, static_cast<float>(kFaces));
  std::uniform_real_distribution<float> vDist(0.0f, 1.0f);
  std::vector<float> coords(2 * 4096);
  for (size_t i = 0; i < coords.size(); i += 2) {
    coords[i] = uDist(rng);
    coords[i + 1] = vDist(rng);
  }
  return coords;
}

// args: filter type, width x 1000.
void evaluate_sample(benchmark::State& state) {
  SampleFixture& f = fixture();
  const int filterType = static_cast<int>(state.range(0));
  const float width = static_cast<float>(state.range(1)) / 1000.0f;

  const std::vector<float> coords = sampleCoordinates(state.thread_index());

  size_t i = 0;
  float colour[4];
  for (auto _ : state) {
    Ptex::String error;
    quilt::evaluateSample(f.cache, f.samplePath.c_str(), coords[i], coords[i + 1], filterType,
                          width, 0.0f, true, colour, error);
    benchmark::DoNotOptimize(colour);
    i = (i + 2) % coords.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void sampleArgs(benchmark::internal::Benchmark* b) {
  for (int type : {2, 4})              // box, bicubic
    for (int widthMilli : {1000, 10})  // width 1 and 0.01
      b->Args({type, widthMilli});
  b->Args({0, 10});  // point, which takes no width
  b->ArgNames({"filter", "width_milli"});
  b->UseRealTime();
  // 1 thread and every core, with the counts between to show how it scales.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (int threads = 1; threads < cores; threads *= 2) b->Threads(threads);
  if (cores > 1) b->Threads(cores);
}

BENCHMARK(evaluate_sample)->Apply(sampleArgs);

// Keeps the calling thread on one core, where the system allows it.
void pinToCore(int core) {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
#else
  (void)core;
#endif
}

// Shades `coords` in runs of 64 until finished() says so; returns how many it did.
// Counted in a local, as another thread may poll a flag beside the caller's variables.
template <class Finished>
uint64_t shadeUntil(SampleFixture& f, const std::vector<float>& coords, int filterType, float width,
                    Finished finished) {
  uint64_t count = 0;
  size_t i = 0;
  float colour[4];
  while (!finished()) {
    for (int run = 0; run < 64; run++) {
      Ptex::String error;
      quilt::evaluateSample(f.cache, f.samplePath.c_str(), coords[i], coords[i + 1], filterType,
                            width, 0.0f, true, colour, error);
      benchmark::DoNotOptimize(colour);
      i = (i + 2) % coords.size();
    }
    count += 64;
  }
  return count;
}

// evaluate_sample_pool: the same samples on N threads that all shade for one
// fixed span of time, counting what each got done. evaluate_sample gives every
// thread the same number of samples and waits for the last to finish, so one
// thread slowed by the machine (another process, or a virtual machine's host
// taking its core for a while) holds up the whole figure; here that thread
// only does fewer samples, as a render thread would. args: filter type,
// width x 1000, threads, and whether each thread is kept on a core of its own
// (as a renderer that pins its threads runs), so that the system does not move
// threads between cores or put two on one.
void evaluate_sample_pool(benchmark::State& state) {
  SampleFixture& f = fixture();
  const int filterType = static_cast<int>(state.range(0));
  const float width = static_cast<float>(state.range(1)) / 1000.0f;
  const int threads = static_cast<int>(state.range(2));
  const bool pinned = state.range(3) != 0;
  using Clock = std::chrono::steady_clock;
  constexpr auto kSpan = std::chrono::milliseconds(500);

  double samples = 0.0, seconds = 0.0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<uint64_t> done(size_t(threads) * 8);  // a cache line per thread
    auto shade = [&](int thread) {
      if (pinned) pinToCore(thread);
      const std::vector<float> coords = sampleCoordinates(thread);
      done[size_t(thread) * 8] = shadeUntil(f, coords, filterType, width,
                                            [&] { return stop.load(std::memory_order_relaxed); });
    };
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) pool.emplace_back(shade, t);
    std::this_thread::sleep_until(start + kSpan);
    stop.store(true);
    for (std::thread& t : pool) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    for (int t = 0; t < threads; t++) samples += double(done[size_t(t) * 8]);
  }
  state.counters["samples_per_s"] = samples / seconds;
}

void poolArgs(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  std::vector<int> counts;
  for (int threads = 1; threads < cores; threads *= 2) counts.push_back(threads);
  if (cores > 1) counts.push_back(cores);
  for (int type : {2, 4})
    for (int widthMilli : {1000, 10}) {
      for (int threads : counts) b->Args({type, widthMilli, threads, 0});
      // Pinned, on one core and on every core.
      b->Args({type, widthMilli, 1, 1});
      if (cores > 1) b->Args({type, widthMilli, cores, 1});
    }
  b->ArgNames({"filter", "width_milli", "threads", "pinned"});
  b->UseManualTime();
  b->Iterations(2);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(evaluate_sample_pool)->Apply(poolArgs);

// Eight independent xorshift chains: a core's execution units busy, no memory.
uint64_t registerLoad(const std::atomic<bool>& stop, uint64_t seed) {
  uint64_t x[8];
  for (int k = 0; k < 8; k++) x[k] = seed * 8 + uint64_t(k) + 1;
  while (!stop.load(std::memory_order_relaxed))
    for (int i = 0; i < 1000; i++)
      for (uint64_t& v : x) {
        v ^= v << 13;
        v ^= v >> 7;
        v ^= v << 17;
      }
  uint64_t sum = 0;
  for (uint64_t v : x) sum += v;
  return sum;
}

// evaluate_sample_beside_load: one thread sampling on core 0 for a fixed span
// while every other core runs a loop of register arithmetic that touches no
// memory and shares nothing with it. On a virtual machine whose cores slow
// each other down (the host's power and clock sharing), this is the one-thread
// speed that a full-machine figure should be divided by to see how the code
// itself scales. args: filter type, width x 1000.
void evaluate_sample_beside_load(benchmark::State& state) {
  SampleFixture& f = fixture();
  const int filterType = static_cast<int>(state.range(0));
  const float width = static_cast<float>(state.range(1)) / 1000.0f;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  using Clock = std::chrono::steady_clock;
  constexpr auto kSpan = std::chrono::milliseconds(500);

  double samples = 0.0, seconds = 0.0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    std::vector<uint64_t> sums(size_t(cores) * 8);
    for (int core = 1; core < cores; core++)
      load.emplace_back([&, core] {
        pinToCore(core);
        sums[size_t(core) * 8] = registerLoad(stop, uint64_t(core));
      });
    uint64_t count = 0;
    double elapsed = 0.0;
    std::thread sampler([&] {
      pinToCore(0);
      const std::vector<float> coords = sampleCoordinates(0);
      const Clock::time_point start = Clock::now();
      count =
          shadeUntil(f, coords, filterType, width, [&] { return Clock::now() - start >= kSpan; });
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    });
    sampler.join();
    stop.store(true);
    for (std::thread& t : load) t.join();
    benchmark::DoNotOptimize(sums.data());
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    samples += double(count);
  }
  state.counters["samples_per_s"] = samples / seconds;
}

void besideLoadArgs(benchmark::internal::Benchmark* b) {
  for (int type : {2, 4})
    for (int widthMilli : {1000, 10}) b->Args({type, widthMilli});
  b->ArgNames({"filter", "width_milli"});
  b->UseManualTime();
  b->Iterations(2);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(evaluate_sample_beside_load)->Apply(besideLoadArgs);

}  // namespace
