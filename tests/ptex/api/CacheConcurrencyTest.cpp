// Many threads getting, reading, filtering and releasing while others purge: every
// read and every lookup must give the file's data and nothing may race (run under
// ThreadSanitizer too).

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace quilt::test {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  std::string path;
  std::vector<std::vector<float>> firstTexel;  // per face, texel (0,0) at full resolution
  std::vector<float> smallest;                 // per face, the (0,0) value
  std::vector<std::vector<float>> box, point;  // per face, lookupIn on the file opened alone
};

// A lookup inside a face with filter `type`, all channels.
std::vector<float> lookupIn(PtexTexture* t, int face, PtexFilter::FilterType type) {
  std::vector<float> result(size_t(t->numChannels()), -1.0f);
  PtexFilter* filter = PtexFilter::getFilter(t, PtexFilter::Options(type, true));
  if (!filter) return {};
  filter->eval(result.data(), 0, t->numChannels(), face, 0.3f, 0.6f, 0.05f, 0, 0, 0.05f, 1, 0);
  filter->release();
  return result;
}

class CacheUnderLoad : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    for (const char* name : {"grid_u8_rgb", "edits_u8_rgb", "tiled_float_rgba", "many_half_1ch"}) {
      Fixture f;
      f.path = scratch.file(std::string(name) + ".ptx");
      fs::copy_file(oracleFile(name), f.path);
      Ptex::String error;
      PtexPtr<PtexTexture> t(PtexTexture::open(f.path.c_str(), error));
      ASSERT_TRUE(t) << error;
      const int n = t->numChannels();
      for (int face = 0; face < t->numFaces(); face++) {
        std::vector<float> texel(n), constant(n);
        t->getPixel(face, 0, 0, texel.data(), 0, n);
        f.firstTexel.push_back(texel);
        t->getPixel(face, 0, 0, constant.data(), 0, n, Ptex::Res(0, 0));
        f.smallest.insert(f.smallest.end(), constant.begin(), constant.end());
        f.box.push_back(lookupIn(t.get(), face, PtexFilter::f_box));
        f.point.push_back(lookupIn(t.get(), face, PtexFilter::f_point));
      }
      fixtures.push_back(f);
    }
  }

  ScratchFolder scratch;
  std::vector<Fixture> fixtures;
};

TEST_P(CacheUnderLoad, ReadersSeeTheFileWhilePurgesRun) {
  const size_t maxMem = GetParam();
  PtexPtr<PtexCache> cache(PtexCache::create(2, maxMem));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, failed{0};

  auto reader = [&](int seed) {
    uint32_t state = uint32_t(seed) * 2654435761u + 1;
    for (int i = 0; i < 3000; i++) {
      state = state * 1664525u + 1013904223u;
      const Fixture& f = fixtures[(state >> 8) % fixtures.size()];
      Ptex::String error;
      PtexTexture* t = cache->get(f.path.c_str(), error);
      if (!t) {
        failed++;
        continue;
      }
      const int n = t->numChannels();
      const int face = int((state >> 4) % uint32_t(t->numFaces()));
      float texel[8];
      t->getPixel(face, 0, 0, texel, 0, n);
      if (memcmp(texel, f.firstTexel[face].data(), sizeof(float) * n) != 0) wrong++;
      PtexPtr<PtexFaceData> constant(t->getData(face, Ptex::Res(0, 0)));
      float value[8];
      Ptex::ConvertToFloat(value, constant->getData(), t->dataType(), n);
      if (memcmp(value, &f.smallest[size_t(face) * n], sizeof(float) * n) != 0) wrong++;
      // Filters are asked for on the texture as it stands between purges.
      // One type a round, picked at random, so that a thread's next round
      // often takes back the filter it released.
      const bool box = (state >> 12) & 1;
      const std::vector<float>& expected = box ? f.box[size_t(face)] : f.point[size_t(face)];
      if (lookupIn(t, face, box ? PtexFilter::f_box : PtexFilter::f_point) != expected) wrong++;
      constant.reset();
      t->release();
    }
  };
  auto purger = [&] {
    int i = 0;
    while (!stop.load()) {
      if (i % 3 == 0)
        cache->purgeAll();
      else
        cache->purge(fixtures[i % fixtures.size()].path.c_str());
      PtexCache::Stats stats;
      cache->getStats(stats);
      i++;
      std::this_thread::yield();
    }
  };
  // One thread also purges by handle, then releases at once, as the API asks.
  auto handlePurger = [&] {
    while (!stop.load()) {
      Ptex::String error;
      if (PtexTexture* t = cache->get(fixtures[0].path.c_str(), error)) {
        cache->purge(t);
        t->release();
      }
      std::this_thread::yield();
    }
  };

  std::vector<std::thread> readers;
  for (int i = 0; i < 8; i++) readers.emplace_back(reader, i);
  std::thread p1(purger), p2(handlePurger);
  for (auto& r : readers) r.join();
  stop = true;
  p1.join();
  p2.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

// Unlimited memory, and a limit small enough to prune on every accounting round.
INSTANTIATE_TEST_SUITE_P(Limits, CacheUnderLoad, ::testing::Values(size_t(0), size_t(1)));

TEST(CacheHeldAcrossPurges, HolderReadsWhileOthersGetAndPurge) {
  ScratchFolder scratch;
  const std::string path = scratch.file("held.ptx");
  fs::copy_file(oracleFile("grid_u8_rgb"), path);
  PtexPtr<PtexCache> cache(PtexCache::create(100, 0));
  Ptex::String error;
  PtexTexture* held = cache->get(path.c_str(), error);
  ASSERT_TRUE(held);
  const std::vector<float> expected = allTexels(held);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop.load()) {
      Ptex::String e;
      if (PtexTexture* t = cache->get(path.c_str(), e)) t->release();
      cache->purgeAll();
    }
  });
  for (int i = 0; i < 20; i++) ASSERT_EQ(allTexels(held), expected);
  stop = true;
  churn.join();
  held->release();
}

}  // namespace
}  // namespace quilt::test
