// The cache under load with a memory limit far below the working set: many
// threads evaluate samples (evaluateSample, as the shader does) across many
// files while another thread purges everything now and then and a monitor
// reads the statistics. The sample count is bounded. Every sample must give
// the colour a single-threaded evaluation gives. Over what the opened files
// keep even when pruned, the memory the cache holds may pass its limit only by
// the data in use and what one batch of releases loads before the limit is
// enforced again. The cache enforces it on whichever thread fills a batch and
// only if no other thread is at it: while that thread is descheduled nobody
// does, and on a busy machine memory runs up for milliseconds at a time. So
// while the threads run, the median reading is held to that bound and every
// reading to what the samples can load at all; afterwards, on one thread, the
// limit itself must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LoadTextures.h"
#include "quilt/EvaluateSample.h"

namespace quilt::hardening {
namespace {

constexpr int kFiles = 160;
constexpr int kFaces = 4;
constexpr int kSamplesPerFile = 48;
constexpr int kThreads = 8;
constexpr int kSamplesPerThread = 20000;
constexpr int kMaxFiles = 32;
constexpr size_t kMemoryLimit = 512 * 1024;
// Releases the cache gathers before it enforces its limits.
constexpr int kReleaseBatch = 50;
// Share of the monitor's readings that must keep to the bound.
constexpr double kBoundedShare = 0.5;

struct FileSamples {
  std::string path;
  int filterType;
  float width;
  std::vector<SampleUV> samples;
  std::vector<std::array<float, 4>> expected;
};

bool evaluate(PtexCache* cache, const FileSamples& f, const SampleUV& s, float colour[4], std::string& error) {
  Ptex::String text;
  const bool lerp = f.filterType % 2 == 1;
  const SampleOutcome outcome = evaluateSample(cache, f.path.c_str(), s.u, s.v, f.filterType, f.width, 0.0f, lerp, colour, text);
  if (outcome != SampleOutcome::colourWritten) error = f.path + ": outcome " + std::to_string(int(outcome)) + " " + text;
  return outcome == SampleOutcome::colourWritten;
}

int64_t memUsed(PtexCache* cache) {
  PtexCache::Stats stats;
  cache->getStats(stats);
  return int64_t(stats.memUsed);
}

class CacheLimitUnderLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.ok());
    for (int i = 0; i < kFiles; i++) {
      FileSamples f;
      f.path = scratch.file("file" + std::to_string(i) + ".ptx");
      f.filterType = i % 8;
      f.width = (i % 3) * 0.1f;
      std::string error;
      ASSERT_TRUE(writeLoadTexture(f.path, LoadTexture{i, kFaces, 5}, error)) << error;
      f.samples = loadSamples(kFaces, kSamplesPerFile, uint32_t(i));
      files.push_back(std::move(f));
    }
    measureFiles();
  }

  // Expected colours, and what the files cost: opened only (what a pruned file
  // keeps) and with everything its samples read loaded.
  void measureFiles() {
    PtexCache* cache = PtexCache::create(kFiles + 1, 0);
    const int64_t empty = memUsed(cache);
    for (FileSamples& f : files) {
      Ptex::String error;
      PtexTexture* texture = cache->get(f.path.c_str(), error);
      ASSERT_NE(texture, nullptr) << error;
      texture->release();
    }
    openedOnly = memUsed(cache) - empty;
    for (FileSamples& f : files) {
      const int64_t before = memUsed(cache);
      for (const SampleUV& s : f.samples) {
        const int64_t beforeSample = memUsed(cache);
        std::array<float, 4> colour = {0, 0, 0, 0};
        std::string error;
        ASSERT_TRUE(evaluate(cache, f, s, colour.data(), error)) << error;
        f.expected.push_back(colour);
        largestSampleLoad = std::max(largestSampleLoad, memUsed(cache) - beforeSample);
      }
      largestLoad = std::max(largestLoad, memUsed(cache) - before);
    }
    workingSet = memUsed(cache) - empty;
    cache->release();
  }

  ScratchFolder scratch;
  std::vector<FileSamples> files;
  int64_t openedOnly = 0;   // every file opened, nothing read
  int64_t largestLoad = 0;        // the most one file's samples load
  int64_t largestSampleLoad = 0;  // the most one sample loads
  int64_t workingSet = 0;   // everything the samples load
};

TEST_F(CacheLimitUnderLoad, SamplesStayRightAndMemoryStaysNearTheLimit) {
  ASSERT_GT(workingSet, int64_t(kMemoryLimit) * 4) << "the working set must not fit the limit";
  PtexCache* cache = PtexCache::create(kMaxFiles, kMemoryLimit);
  const int64_t empty = memUsed(cache);

  std::atomic<int> running{kThreads};
  std::atomic<int64_t> samples{0}, failures{0}, wrong{0}, purges{0};
  std::vector<int64_t> readings;
  std::string firstFailure;
  std::atomic<bool> failureNoted{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 random(uint32_t(77 + t));
      for (int i = 0; i < kSamplesPerThread; i++) {
        const FileSamples& f = files[random() % files.size()];
        const size_t k = random() % f.samples.size();
        float colour[4] = {0, 0, 0, 0};
        std::string error;
        samples++;
        if (!evaluate(cache, f, f.samples[k], colour, error)) {
          if (failures++ == 0 && !failureNoted.exchange(true)) firstFailure = error;
        } else if (memcmp(colour, f.expected[k].data(), sizeof(colour)) != 0) {
          wrong++;
        }
      }
      running--;
    });
  }
  std::thread purger([&] {
    while (running.load() > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cache->purgeAll();
      purges++;
    }
  });
  std::thread monitor([&] {
    while (running.load() > 0) {
      readings.push_back(memUsed(cache) - empty);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (std::thread& t : threads) t.join();
  purger.join();
  monitor.join();

  EXPECT_EQ(failures.load(), 0) << "first: " << firstFailure;
  EXPECT_EQ(wrong.load(), 0) << "samples whose colour differs from the single-threaded one";
  EXPECT_EQ(samples.load(), int64_t(kThreads) * kSamplesPerThread);
  EXPECT_GT(purges.load(), 0);

  // Over what the open files keep: the limit, what each thread's sample holds,
  // and what the samples of one batch of releases load.
  const int64_t bound =
      openedOnly + int64_t(kMemoryLimit) + int64_t(kThreads + kReleaseBatch) * largestSampleLoad;
  ASSERT_LT(bound, workingSet) << "a bound the whole working set meets proves nothing";
  ASSERT_FALSE(readings.empty());
  std::sort(readings.begin(), readings.end());
  const int64_t typical = readings[size_t(double(readings.size() - 1) * kBoundedShare)];
  const int64_t high = readings[size_t(double(readings.size() - 1) * 0.95)];
  const int64_t peak = readings.back();
  EXPECT_LE(typical, bound) << "the cache held " << typical << " bytes or more in "
                            << int(100 * (1 - kBoundedShare)) << "% of the readings; limit " << kMemoryLimit;
  EXPECT_LE(peak, openedOnly + workingSet) << "the cache counts more than the samples can load";

  // One thread alone: every file read again, then the limit holds once the
  // next batch of releases is accounted for.
  for (const FileSamples& f : files) {
    float colour[4];
    std::string error;
    ASSERT_TRUE(evaluate(cache, f, f.samples.front(), colour, error)) << error;
  }
  const FileSamples& last = files.front();
  for (int i = 0; i < 2 * 1024; i++) {
    float colour[4];
    std::string error;
    ASSERT_TRUE(evaluate(cache, last, last.samples[size_t(i) % last.samples.size()], colour, error)) << error;
  }
  const int64_t settled = memUsed(cache) - empty;
  EXPECT_LE(settled, openedOnly + int64_t(kMemoryLimit) + largestLoad);
  printf("%lld samples on %d threads over %d files, %lld purges; cache memory median %lld, 95%% %lld, peak %lld "
         "(bound %lld), one thread after %lld bytes; limit %zu, working set %lld, opened files keep %lld, one "
         "sample loads up to %lld\n",
         (long long)samples.load(), kThreads, kFiles, (long long)purges.load(), (long long)typical, (long long)high,
         (long long)peak, (long long)bound, (long long)settled, kMemoryLimit, (long long)workingSet,
         (long long)openedOnly, (long long)largestSampleLoad);
  cache->release();
}

}  // namespace
}  // namespace quilt::hardening
