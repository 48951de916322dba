// The cache under load with a memory limit far below the working set: many
// threads evaluate samples (evaluateSample, as the shader does) and read whole
// faces (get, getData, release) across many files, while another thread purges
// everything now and then and a monitor reads the statistics. The sample count
// is bounded. Every sample must give the colour a single-threaded evaluation
// gives, every face its texels. Over what the opened files keep even when
// pruned, the memory the cache holds may pass its limit only by the data of the
// textures in use (each thread holds one at a time): a thread whose read passes
// the limit prunes what nobody uses before it goes on. So every reading keeps
// to that bound, and on one thread the limit holds but for the one texture read.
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

namespace quilt::shade {
namespace {

constexpr int kFiles = 160;
constexpr int kFaces = 4;
constexpr int kSamplesPerFile = 48;
constexpr int kThreads = 8;
constexpr int kSamplesPerThread = 20000;
constexpr int kMaxFiles = 32;
constexpr size_t kMemoryLimit = 512 * 1024;

struct FileSamples {
  std::string path;
  int filterType;
  float width;
  std::vector<SampleUV> samples;
  std::vector<std::array<float, 4>> expected;
  std::vector<uint64_t> faceSums;  // per face, a checksum of its texels at full resolution
};

// A checksum of the face's texels as getData(face) gives them.
uint64_t faceSum(PtexTexture* texture, int face) {
  PtexFaceData* data = texture->getData(face);
  const Ptex::Res res = data->res();
  const int pixelBytes = Ptex::DataSize(texture->dataType()) * texture->numChannels();
  std::vector<uint8_t> pixel(static_cast<size_t>(pixelBytes));
  uint64_t sum = 0;
  for (int v = 0; v < res.v(); v++)
    for (int u = 0; u < res.u(); u++) {
      data->getPixel(u, v, pixel.data());
      for (uint8_t b : pixel) sum = sum * 31 + b;
    }
  data->release();
  return sum;
}

// One face read as a client reads whole faces: get, getData, release.
bool readFace(PtexCache* cache, const FileSamples& f, int face, uint64_t& sum, std::string& error) {
  Ptex::String text;
  PtexTexture* texture = cache->get(f.path.c_str(), text);
  if (!texture) {
    error = f.path + ": " + text.c_str();
    return false;
  }
  sum = faceSum(texture, face);
  texture->release();
  return true;
}

bool evaluate(PtexCache* cache, const FileSamples& f, const SampleUV& s, float colour[4],
              std::string& error) {
  Ptex::String text;
  const bool lerp = f.filterType % 2 == 1;
  const SampleOutcome outcome = evaluateSample(cache, f.path.c_str(), s.u, s.v, f.filterType,
                                               f.width, 0.0f, lerp, colour, text);
  if (outcome != SampleOutcome::colourWritten)
    error = f.path + ": outcome " + std::to_string(int(outcome)) + " " + text.c_str();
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

  // Expected colours and faces, and what the files cost: opened only (what a
  // pruned file keeps) and with everything its samples and face reads load.
  void measureFiles() {
    PtexCache* cache = PtexCache::create(kFiles + 1, 0);
    const int64_t empty = memUsed(cache);
    for (FileSamples& f : files) {
      Ptex::String error;
      PtexTexture* texture = cache->get(f.path.c_str(), error);
      ASSERT_NE(texture, nullptr) << error.c_str();
      texture->release();
    }
    openedOnly = memUsed(cache) - empty;
    for (FileSamples& f : files) {
      const int64_t before = memUsed(cache);
      for (const SampleUV& s : f.samples) {
        const int64_t beforeOne = memUsed(cache);
        std::array<float, 4> colour = {0, 0, 0, 0};
        std::string error;
        ASSERT_TRUE(evaluate(cache, f, s, colour.data(), error)) << error;
        f.expected.push_back(colour);
        largestRead = std::max(largestRead, memUsed(cache) - beforeOne);
      }
      for (int face = 0; face < kFaces; face++) {
        const int64_t beforeOne = memUsed(cache);
        uint64_t sum = 0;
        std::string error;
        ASSERT_TRUE(readFace(cache, f, face, sum, error)) << error;
        f.faceSums.push_back(sum);
        largestRead = std::max(largestRead, memUsed(cache) - beforeOne);
      }
      largestFile = std::max(largestFile, memUsed(cache) - before);
    }
    workingSet = memUsed(cache) - empty;
    cache->release();
  }

  ScratchFolder scratch;
  std::vector<FileSamples> files;
  int64_t openedOnly = 0;   // every file opened, nothing read
  int64_t largestFile = 0;  // the most one file's samples and faces load
  int64_t largestRead = 0;  // the most one sample or face read loads
  int64_t workingSet = 0;   // everything the samples and face reads load
};

TEST_F(CacheLimitUnderLoad, SamplesAndFaceReadsStayRightAndMemoryWithinTheLimitAndWhatIsInUse) {
  ASSERT_GT(workingSet, int64_t(kMemoryLimit) * 4) << "the working set must not fit the limit";
  PtexCache* cache = PtexCache::create(kMaxFiles, kMemoryLimit);
  const int64_t empty = memUsed(cache);

  std::atomic<int> running{kThreads};
  std::atomic<int64_t> samples{0}, faceReads{0}, failures{0}, wrong{0}, purges{0};
  std::vector<int64_t> readings;
  std::string firstFailure;
  std::atomic<bool> failureNoted{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 random(uint32_t(77 + t));
      for (int i = 0; i < kSamplesPerThread; i++) {
        const FileSamples& f = files[random() % files.size()];
        std::string error;
        bool ok, right;
        // Lookups and whole-face reads, mixed.
        if (random() % 2) {
          const size_t k = random() % f.samples.size();
          float colour[4] = {0, 0, 0, 0};
          samples++;
          ok = evaluate(cache, f, f.samples[k], colour, error);
          right = memcmp(colour, f.expected[k].data(), sizeof(colour)) == 0;
        } else {
          const int face = int(random() % kFaces);
          uint64_t sum = 0;
          faceReads++;
          ok = readFace(cache, f, face, sum, error);
          right = sum == f.faceSums[size_t(face)];
        }
        if (!ok) {
          if (failures++ == 0 && !failureNoted.exchange(true)) firstFailure = error;
        } else if (!right) {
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
  EXPECT_EQ(wrong.load(), 0) << "samples or faces that differ from the single-threaded ones";
  EXPECT_EQ(samples.load() + faceReads.load(), int64_t(kThreads) * kSamplesPerThread);
  EXPECT_GT(purges.load(), 0);

  // Over what the open files keep and the limit: what the textures held when
  // the last thread over the limit pruned had loaded (one each thread), and
  // the read each thread has made since, before it prunes in turn.
  const int64_t bound =
      openedOnly + int64_t(kMemoryLimit) + int64_t(kThreads) * (largestFile + largestRead);
  ASSERT_LT(bound, workingSet) << "a bound the whole working set meets proves nothing";
  ASSERT_FALSE(readings.empty());
  const int64_t peak = *std::max_element(readings.begin(), readings.end());
  EXPECT_LE(peak, bound) << "limit " << kMemoryLimit;

  // One thread alone: after each read the cache holds the limit and the one
  // texture just read.
  int64_t settled = 0;
  for (const FileSamples& f : files) {
    float colour[4];
    std::string error;
    ASSERT_TRUE(evaluate(cache, f, f.samples.front(), colour, error)) << error;
    uint64_t sum = 0;
    ASSERT_TRUE(readFace(cache, f, kFaces - 1, sum, error)) << error;
    settled = std::max(settled, memUsed(cache) - empty);
  }
  EXPECT_LE(settled, openedOnly + int64_t(kMemoryLimit) + largestFile);
  printf(
      "%lld samples and %lld face reads on %d threads over %d files, %lld purges; cache memory "
      "peak %lld "
      "(bound %lld), one thread %lld bytes; limit %zu, working set %lld, opened files keep %lld, "
      "one file "
      "loads up to %lld, one read %lld\n",
      (long long)samples.load(), (long long)faceReads.load(), kThreads, kFiles,
      (long long)purges.load(), (long long)peak, (long long)bound, (long long)settled, kMemoryLimit,
      (long long)workingSet, (long long)openedOnly, (long long)largestFile, (long long)largestRead);
  cache->release();
}

}  // namespace
}  // namespace quilt::shade
