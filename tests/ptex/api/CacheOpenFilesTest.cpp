// The cache's open-file limit under load, and lookups whose file cannot be
// opened: open handles stay within the limit plus the textures in use, and a
// lookup either gives the file's values or fails with an error text.

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace quilt::test {
namespace {

namespace fs = std::filesystem;

constexpr int kPaths = 450;
constexpr int kMaxFiles = 100;
constexpr int kThreads = 16;
constexpr int kLookupsPerThread = 1500;

// A box lookup inside `face`, all three channels.
std::vector<float> lookupIn(PtexTexture* t, int face) {
  std::vector<float> result(3, -1.0f);
  PtexFilter* filter = PtexFilter::getFilter(t, PtexFilter::Options(PtexFilter::f_box));
  filter->eval(result.data(), 0, 3, face, 0.3f, 0.6f, 0.2f, 0, 0, 0.2f, 1, 0);
  filter->release();
  return result;
}

// kPaths copies of one file, and the lookups that file gives opened alone.
class ManyPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string source = oracleFile("grid_u8_rgb");
    for (int i = 0; i < kPaths; i++) {
      paths.push_back(scratch.file("copy" + std::to_string(i) + ".ptx"));
      fs::copy_file(source, paths.back());
    }
    Ptex::String error;
    PtexPtr<PtexTexture> t(PtexTexture::open(source.c_str(), error));
    ASSERT_TRUE(t) << error;
    faces = t->numFaces();
    for (int f = 0; f < faces; f++) expected.push_back(lookupIn(t.get(), f));
  }

  // One lookup as a renderer makes it: get, filter, release. True when it gave a
  // value; a wrong value counts in `wrong`, a failure without a text in `silent`.
  bool lookUp(PtexCache& cache, uint32_t random, std::atomic<int>& wrong, std::atomic<int>& silent,
              int pathCount = kPaths) {
    const std::string& path = paths[random % uint32_t(pathCount)];
    const int face = int((random >> 12) % uint32_t(faces));
    Ptex::String error;
    PtexTexture* t = cache.get(path.c_str(), error);
    if (!t) {
      if (error.empty()) silent++;
      return false;
    }
    if (lookupIn(t, face) != expected[size_t(face)]) wrong++;
    t->release();
    return true;
  }

  // Lookups on `threads` threads over the first `pathCount` paths while another
  // thread purges everything every `purgeEvery`: counts of what they gave.
  struct Outcome {
    std::atomic<int> given{0}, failed{0}, wrong{0}, silent{0};
  };
  void lookUpWithPurges(PtexCache& cache, int threads, int pathCount,
                        std::chrono::milliseconds purgeEvery, Outcome& outcome) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> running;
    for (int i = 0; i < threads; i++) {
      running.emplace_back([&, i] {
        uint32_t random = uint32_t(i + 1) * 2654435761u;
        for (int n = 0; n < kLookupsPerThread; n++) {
          random = random * 1664525u + 1013904223u;
          (lookUp(cache, random, outcome.wrong, outcome.silent, pathCount) ? outcome.given
                                                                           : outcome.failed)++;
        }
      });
    }
    std::thread purger([&] {
      while (!stop.load()) {
        cache.purgeAll();
        std::this_thread::sleep_for(purgeEvery);
      }
    });
    for (auto& t : running) t.join();
    stop = true;
    purger.join();
  }

  ScratchFolder scratch;
  std::vector<std::string> paths;
  int faces = 0;
  std::vector<std::vector<float>> expected;
};

TEST_F(ManyPaths, OpenFilesStayWithinTheLimitOnManyThreadsWithPurges) {
  CountingInputHandler io;
  PtexPtr<PtexCache> cache(PtexCache::create(kMaxFiles, 1 << 20, false, &io));
  Outcome outcome;
  lookUpWithPurges(*cache, kThreads, kPaths, std::chrono::milliseconds(1), outcome);
  EXPECT_EQ(outcome.wrong.load(), 0);
  EXPECT_EQ(outcome.failed.load(), 0);
  // Each thread holds one texture at a time, whose file stays open while held.
  EXPECT_LE(io.peakOpen.load(), kMaxFiles + kThreads);
  EXPECT_GT(io.opens.load(), kPaths) << "handles must have been closed and reopened";
  PtexCache::Stats stats;
  cache->getStats(stats);
  EXPECT_LE(stats.peakFilesOpen, uint64_t(kMaxFiles + kThreads));
  EXPECT_EQ(stats.filesOpen, uint64_t(io.openNow.load()));
  printf("%d lookups on %d threads over %d paths: at most %d files open (limit %d), %d opens\n",
         kThreads * kLookupsPerThread, kThreads, kPaths, io.peakOpen.load(), kMaxFiles,
         io.opens.load());
}

TEST_F(ManyPaths, OneThreadKeepsToTheLimitExactly) {
  CountingInputHandler io;
  PtexPtr<PtexCache> cache(PtexCache::create(kMaxFiles, 0, false, &io));
  std::atomic<int> wrong{0}, silent{0};
  uint32_t random = 7;
  for (int n = 0; n < 3 * kPaths; n++) {
    random = random * 1664525u + 1013904223u;
    ASSERT_TRUE(lookUp(*cache, random, wrong, silent));
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(io.peakOpen.load(), kMaxFiles);
}

TEST_F(ManyPaths, ALookupWhoseHandleCannotBeReopenedFailsWithATextAndRecovers) {
  // Two files may be open: reading a third closes another one's handle. With
  // opens refused (as when the process has no handle left), each file's next
  // lookup reads a face not read before: those whose handle was closed must
  // fail with a text rather than hand back zeros, and work again once opens do.
  CountingInputHandler io;
  PtexPtr<PtexCache> cache(PtexCache::create(2, 0, false, &io));
  Ptex::String error;
  for (int i = 0; i < 3; i++) {
    PtexTexture* t = cache->get(paths[size_t(i)].c_str(), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(lookupIn(t, 0), expected[0]);
    t->release();
  }
  ASSERT_EQ(io.openNow.load(), 2);
  io.refuseOpens = true;
  int failures = 0;
  for (int i = 0; i < 3; i++) {
    Ptex::String text;
    if (PtexTexture* t = cache->get(paths[size_t(i)].c_str(), text)) {
      EXPECT_EQ(lookupIn(t, 7), expected[7]) << "a lookup gave a value its file could not give";
      t->release();
    } else {
      failures++;
      EXPECT_EQ(text.c_str(),
                "Can't reopen PtexFile: " + paths[size_t(i)] + "\ncounting handler: cannot open\n");
    }
  }
  EXPECT_GE(failures, 1);
  io.refuseOpens = false;
  for (int i = 0; i < 3; i++) {
    PtexTexture* t = cache->get(paths[size_t(i)].c_str(), error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(lookupIn(t, 7), expected[7]);
    t->release();
  }
}

TEST_F(ManyPaths, LookupsGiveTheFileOrATextWhenOpensFailAtRandomOnManyThreads) {
  // One open in five fails, on many threads, with handles closed and reopened
  // all the time: no lookup may give a value other than the file's. A first
  // failure of a path gives a text; later ones of the same path may be silent
  // (the failed open is remembered until a purge).
  CountingInputHandler io;
  io.refuseOneIn = 5;
  PtexPtr<PtexCache> cache(PtexCache::create(20, 0, false, &io));
  Outcome outcome;
  lookUpWithPurges(*cache, 8, 100, std::chrono::milliseconds(2), outcome);
  EXPECT_EQ(outcome.wrong.load(), 0);
  EXPECT_GT(outcome.given.load(), 0);
  EXPECT_GT(outcome.failed.load() - outcome.silent.load(), 0) << "no failure carried a text";
}

}  // namespace
}  // namespace quilt::test
