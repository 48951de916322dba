// A texture larger than the cache's memory limit, held the whole time while many
// threads filter it: the cache keeps near its limit by evicting faces of the
// texture in use, and every lookup still gives what the file opened alone gives
// (run under ThreadSanitizer too).

#include "ApiTestSupport.h"
#include "GeneratedTexture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quilt::test {
namespace {

constexpr int kFaces = 4096;
constexpr int kLog2 = 6;  // 64x64 RGBA uint8: 16 KB a face, 64 MB in all
constexpr size_t kLimit = size_t(6) << 20;
constexpr uint64_t kBlock = uint64_t(2) << 20;  // the cache's unit of face memory

uint8_t texel(int face, size_t i) { return uint8_t(i * 13 + size_t(face) * 71 + (i >> 8)); }

struct Lookup {
  PtexFilter::FilterType type;
  float u, v, width;
};
const Lookup kLookups[] = {
    {PtexFilter::f_point, 0.3f, 0.7f, 0.0f},
    {PtexFilter::f_bilinear, 0.52f, 0.11f, 0.01f},
    {PtexFilter::f_gaussian, 0.5f, 0.5f, 0.2f},  // wide enough to read a reduction
};
constexpr int kLookupCount = int(sizeof(kLookups) / sizeof(kLookups[0]));

std::vector<float> evaluate(PtexFilter* filter, int face, const Lookup& l) {
  std::vector<float> out(4, -1.0f);
  filter->eval(out.data(), 0, 4, face, l.u, l.v, l.width, 0, 0, l.width, 1, 0);
  return out;
}

TEST(CacheEviction, FacesOfAHeldTextureGoAndComeBackExactly) {
  ScratchFolder scratch;
  const std::string path = scratch.file("large.ptx");
  ASSERT_EQ(writeRgbaTexture(path, kFaces, kLog2, texel), "");
  // What every lookup gives on the file opened alone.
  std::vector<std::vector<float>> expected(size_t(kFaces) * kLookupCount);
  {
    Ptex::String error;
    PtexPtr<PtexTexture> alone(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(alone) << error;
    for (int k = 0; k < kLookupCount; k++) {
      PtexPtr<PtexFilter> filter(
          PtexFilter::getFilter(alone.get(), PtexFilter::Options(kLookups[k].type)));
      for (int f = 0; f < kFaces; f++)
        expected[size_t(f) * kLookupCount + k] = evaluate(filter.get(), f, kLookups[k]);
    }
  }

  PtexPtr<PtexCache> cache(PtexCache::create(4, kLimit));
  Ptex::String error;
  // Held by the test throughout: the texture is never idle, so only faces can go.
  PtexPtr<PtexTexture> held(cache->get(path.c_str(), error));
  ASSERT_TRUE(held) << error;
  std::atomic<int> wrong{0}, failed{0};
  std::atomic<uint64_t> peak{0};
  auto worker = [&](int seed) {
    uint32_t state = uint32_t(seed) * 2654435761u + 7;
    for (int round = 0; round < 4; round++) {
      for (int i = 0; i < kFaces; i++) {
        state = state * 1664525u + 1013904223u;
        const int face = int((state >> 8) % kFaces);
        const int k = int((state >> 4) % kLookupCount);
        Ptex::String e;
        PtexTexture* t = cache->get(path.c_str(), e);
        if (!t) {
          failed++;
          continue;
        }
        PtexFilter* filter = PtexFilter::getFilter(t, PtexFilter::Options(kLookups[k].type));
        if (evaluate(filter, face, kLookups[k]) != expected[size_t(face) * kLookupCount + k])
          wrong++;
        filter->release();
        t->release();
      }
      PtexCache::Stats stats;
      cache->getStats(stats);
      uint64_t seen = peak.load();
      while (stats.memUsed > seen && !peak.compare_exchange_weak(seen, stats.memUsed)) {}
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) threads.emplace_back(worker, i);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
#if defined(QUILT_PTEX_BUNDLED)
  // Memory stayed below the texture's size: held throughout, the texture could
  // only have lost faces. (Not within the limit: evicted memory waits for the
  // reads in flight, and on a busy machine a reader switched out mid-lookup
  // holds it while the others go on loading.)
  EXPECT_LT(peak.load(), uint64_t(kFaces) << (2 * kLog2 + 2));
  // With no other reads in flight, one thread reading on brings the cache back
  // within its limit (give or take a block evicted and not yet freed) while
  // the texture is still held.
  const uint64_t settled = kLimit + kBlock;
  PtexCache::Stats stats;
  cache->getStats(stats);
  PtexPtr<PtexFilter> filter(
      PtexFilter::getFilter(held.get(), PtexFilter::Options(PtexFilter::f_point)));
  for (int i = 0; i < 4 * kFaces && stats.memUsed > settled; i++) {
    evaluate(filter.get(), i % kFaces, kLookups[0]);
    cache->getStats(stats);
  }
  EXPECT_LE(stats.memUsed, settled);
#endif
}

// Threads that want one face at the same moment read it from the file once: the
// others wait for it instead of reading and inflating it too.
TEST(CacheFaceLoading, ThreadsWantingOneFaceAtOnceReadItOnce) {
  ScratchFolder scratch;
  const std::string path = scratch.file("shared.ptx");
  constexpr int kShared = 64;
  ASSERT_EQ(writeRgbaTexture(path, kShared, kLog2, texel), "");
  const auto blockReadsFor = [&](int threads) {
    PtexPtr<PtexCache> cache(PtexCache::create(4, 0));
    Ptex::String error;
    PtexPtr<PtexTexture> texture(cache->get(path.c_str(), error));
    EXPECT_TRUE(texture) << error;
    if (!texture) return uint64_t(0);
    std::atomic<int> arrived{0};
    auto worker = [&] {
      // A filter is one thread's.
      PtexPtr<PtexFilter> filter(
          PtexFilter::getFilter(texture.get(), PtexFilter::Options(PtexFilter::f_point)));
      for (int f = 0; f < kShared; f++) {
        // All threads start on face f together.
        arrived.fetch_add(1);
        while (arrived.load() < (f + 1) * threads) std::this_thread::yield();
        evaluate(filter.get(), f, kLookups[0]);
      }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    PtexCache::Stats stats;
    cache->getStats(stats);
    return stats.blockReads;
  };
  const uint64_t alone = blockReadsFor(1);
  EXPECT_GE(alone, uint64_t(kShared));
  EXPECT_EQ(blockReadsFor(8), alone);
}

}  // namespace
}  // namespace quilt::test
