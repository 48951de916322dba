// cache_resident_memory: the process's resident memory while threads read
// through one cache of 100 files and 100 MB over 50 files of 20 MB of texels
// each (80 faces of 256x256 uint8 RGBA): whole faces (get, getData into a
// buffer, release), or whole faces and filter lookups mixed. Counters: the peak resident memory
// during the run over what it was before (rss_peak_MB), and the cache's own
// peak (cache_peak_MB); the limit is 100 MB. A monitor thread samples the
// resident size every millisecond.

#include "BenchFixtures.h"
#include "ScratchFolder.h"

#include <Ptexture.h>

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFiles = 50;
constexpr int kFacesPerFile = 80;
constexpr int kFaceResLog2 = 8;
constexpr int kCacheFiles = 100;
constexpr size_t kCacheMemory = size_t(100) << 20;
constexpr size_t kFaceBytes = size_t(4) << (2 * kFaceResLog2);
constexpr int kReadsPerThread = 1500;

// The 50 files, written once (as copies of one) into a temporary folder that
// goes at exit.
class TwentyMegabyteFiles {
 public:
  TwentyMegabyteFiles() {
    const std::string first = folder_.file("file0.ptx");
    if (!quilt::bench::writeGridFixture(first, kFacesPerFile, kFaceResLog2, true, &error_)) return;
    paths_.push_back(first);
    std::error_code error;
    for (int i = 1; i < kFiles && !error; i++) {
      paths_.push_back(folder_.file("file" + std::to_string(i) + ".ptx"));
      std::filesystem::copy_file(first, paths_.back(), error);
    }
    if (error) {
      error_ = "cannot copy the fixture: " + error.message();
      paths_.clear();
    }
  }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::string& error() const { return error_; }

 private:
  quilt::test::ScratchFolder folder_{"quilt-bench-memory-"};
  std::string error_;
  std::vector<std::string> paths_;
};

const TwentyMegabyteFiles& files() {
  static TwentyMegabyteFiles made;
  return made;
}

int64_t residentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return int64_t(resident) * int64_t(sysconf(_SC_PAGESIZE));
}

// Samples the resident size until stopped; keeps the highest.
class ResidentMonitor {
 public:
  ResidentMonitor() : peak_(residentBytes()), thread_([this] { run(); }) {}
  ~ResidentMonitor() { stop(); }
  int64_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  void run() {
    while (!stop_.load()) {
      const int64_t now = residentBytes();
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::atomic<bool> stop_{false};
  int64_t peak_;
  std::thread thread_;
};

struct Run {
  PtexCache* cache = nullptr;
  int64_t residentBefore = 0;
  ResidentMonitor* monitor = nullptr;
};
Run run;

// One read: the whole of a random face, or (mixed) every other time a filter
// lookup inside it.
void readOnce(PtexCache& cache, std::mt19937& random, bool mixed, int iteration) {
  const std::string& path = files().paths()[random() % kFiles];
  const int face = int(random() % kFacesPerFile);
  Ptex::String error;
  PtexTexture* texture = cache.get(path.c_str(), error);
  if (!texture) return;
  if (mixed && iteration % 2) {
    PtexFilter* filter = PtexFilter::getFilter(texture, PtexFilter::Options(PtexFilter::f_box));
    float rgba[4];
    filter->eval(rgba, 0, 4, face, 0.5f, 0.5f, 0.1f, 0, 0, 0.1f, 1, 0);
    benchmark::DoNotOptimize(rgba);
    filter->release();
  } else {
    thread_local std::vector<uint8_t> texels(kFaceBytes);
    texture->getData(face, texels.data(), 0);
    benchmark::DoNotOptimize(texels.data());
  }
  texture->release();
}

void cache_resident_memory(benchmark::State& state) {
  if (files().paths().empty()) {
    state.SkipWithError(("cannot write the fixtures: " + files().error()).c_str());
    return;
  }
  const bool mixed = state.range(0) != 0;
  if (state.thread_index() == 0) {
    run.cache = PtexCache::create(kCacheFiles, kCacheMemory);
    run.residentBefore = residentBytes();
    run.monitor = new ResidentMonitor;
  }
  std::mt19937 random(uint32_t(state.thread_index() + 1));
  int iteration = 0;
  for (auto _ : state) readOnce(*run.cache, random, mixed, iteration++);
  if (state.thread_index() == 0) {
    const int64_t peak = run.monitor->stop();
    delete run.monitor;
    PtexCache::Stats stats;
    run.cache->getStats(stats);
    run.cache->release();
    const double mb = 1.0 / (1 << 20);
    state.counters["rss_peak_MB"] = double(peak - run.residentBefore) * mb;
    state.counters["cache_peak_MB"] = double(stats.peakMemUsed) * mb;
    state.counters["limit_MB"] = double(kCacheMemory) * mb;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(cache_resident_memory)
    ->ArgName("mixed")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(8)
    ->Threads(16)
    ->Iterations(kReadsPerThread)
    ->UseRealTime();

}  // namespace
