// PtexCache: one object per path, references, the failed-open memo, purging,
// search path, handlers and the file and memory limits.

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace quilt::test {
namespace {

namespace fs = std::filesystem;

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    valid = scratch.file("valid.ptx");
    fs::copy_file(oracleFile("edits_u8_rgb"), valid);
    Ptex::String error;
    PtexPtr<PtexTexture> t(PtexTexture::open(valid.c_str(), error));
    ASSERT_TRUE(t) << error;
    expected = allTexels(t);
  }

  ScratchFolder scratch;
  std::string valid;
  std::vector<float> expected;
};

TEST_F(CacheTest, GetsOfOnePathShareOneTextureAcrossPurges) {
  PtexPtr<PtexCache> cache(PtexCache::create(100, 104857600));
  Ptex::String error;
  PtexTexture* first = cache->get(valid.c_str(), error);
  ASSERT_TRUE(first);
  EXPECT_STREQ(error.c_str(), "");
  EXPECT_STREQ(first->path(), valid.c_str());
  PtexTexture* second = cache->get(valid.c_str(), error);
  EXPECT_EQ(second, first);
  second->release();

  // A purge while a reference is held waits; the holder keeps reading.
  cache->purgeAll();
  EXPECT_EQ(allTexels(first), expected);
  first->release();
  cache->purgeAll();

  PtexTexture* again = cache->get(valid.c_str(), error);
  EXPECT_EQ(again, first);
  EXPECT_EQ(allTexels(again), expected);
  cache->purge(again);
  again->release();
  again = cache->get(valid.c_str(), error);
  EXPECT_EQ(allTexels(again), expected);
  again->release();
  cache->purge(valid.c_str());
  cache->purge("never asked for");

  // The key is the path as given: another spelling is another entry.
  const std::string other = scratch.path() + "/./valid.ptx";
  PtexTexture* spelled = cache->get(other.c_str(), error);
  ASSERT_TRUE(spelled);
  EXPECT_NE(spelled, first);
  spelled->release();
}

TEST_F(CacheTest, EachGetFindsItsOwnCachesTextureForItsOwnPath) {
  // Gets that alternate between paths that differ only at their ends, and
  // between caches (one of them made where a destroyed cache may have
  // been), each find the texture of their own cache and path.
  const std::string longer = valid + "x", shorter = valid.substr(0, valid.size() - 1);
  fs::copy_file(valid, longer);
  fs::copy_file(valid, shorter);
  Ptex::String error;
  {
    PtexPtr<PtexCache> gone(PtexCache::create(100, 104857600));
    PtexPtr<PtexTexture> t(gone->get(valid.c_str(), error));
    ASSERT_TRUE(t) << error;
  }
  PtexPtr<PtexCache> a(PtexCache::create(100, 104857600)), b(PtexCache::create(100, 104857600));
  std::map<std::pair<PtexCache*, std::string>, PtexTexture*> seen;
  for (int round = 0; round < 2; round++)
    for (const std::string& path : {valid, longer, valid, shorter})
      for (PtexCache* cache : {a.get(), a.get(), b.get()}) {
        PtexTexture* t = cache->get(path.c_str(), error);
        ASSERT_TRUE(t) << error;
        EXPECT_STREQ(t->path(), path.c_str());
        auto [at, added] = seen.insert({{cache, path}, t});
        EXPECT_EQ(at->second, t) << path;
        t->release();
      }
  EXPECT_EQ(seen.size(), 6u);
  std::set<PtexTexture*> distinct;
  for (const auto& entry : seen) distinct.insert(entry.second);
  EXPECT_EQ(distinct.size(), 6u);
}

TEST_F(CacheTest, FailedGetReportsOnceUntilPurged) {
  PtexPtr<PtexCache> cache(PtexCache::create(100, 104857600));
  const std::string missing = scratch.file("missing.ptx");
  const std::string text = "Can't open ptex file: " + missing + "\nNo such file or directory";
  Ptex::String error;
  EXPECT_EQ(cache->get(missing.c_str(), error), nullptr);
  EXPECT_EQ(error.c_str(), text);
  Ptex::String silent;
  EXPECT_EQ(cache->get(missing.c_str(), silent), nullptr);
  EXPECT_STREQ(silent.c_str(), "");
  Ptex::String preset;
  preset = "preset text";
  EXPECT_EQ(cache->get(missing.c_str(), preset), nullptr);
  EXPECT_STREQ(preset.c_str(), "preset text");

  cache->purgeAll();
  Ptex::String again;
  EXPECT_EQ(cache->get(missing.c_str(), again), nullptr);
  EXPECT_EQ(again.c_str(), text);

  // The file appearing is not noticed until the entry is purged.
  fs::copy_file(valid, missing);
  Ptex::String appeared;
  EXPECT_EQ(cache->get(missing.c_str(), appeared), nullptr);
  EXPECT_STREQ(appeared.c_str(), "");
  cache->purge(missing.c_str());
  PtexTexture* t = cache->get(missing.c_str(), appeared);
  ASSERT_TRUE(t) << appeared;
  t->release();

  // Deleted after opening: still served from the open texture until purged.
  fs::remove(missing);
  t = cache->get(missing.c_str(), appeared);
  ASSERT_TRUE(t);
  t->release();
  cache->purge(missing.c_str());
  EXPECT_EQ(cache->get(missing.c_str(), appeared), nullptr);
}

#ifdef _WIN32
// Windows paths: a drive letter, then '\\' or '/' between folders in any mix.
// Such a path is absolute, so the search path does not apply to it.
TEST_F(CacheTest, WindowsPathsOpenWithEitherSeparator) {
  ASSERT_TRUE(valid.size() > 2 && valid[1] == ':') << valid << " (scratch folders lie on a drive)";
  std::string backslashed = valid, slashed = valid;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  PtexPtr<PtexCache> cache(PtexCache::create(100, 0));
  cache->setSearchPath(scratch.file("a").c_str());
  for (const std::string& path : {backslashed, slashed}) {
    Ptex::String error;
    PtexTexture* t = cache->get(path.c_str(), error);
    ASSERT_TRUE(t) << path << ": " << error.c_str();
    EXPECT_EQ(allTexels(t), expected) << path;
    t->release();
    PtexPtr<PtexTexture> direct(PtexTexture::open(path.c_str(), error));
    ASSERT_TRUE(direct) << path << ": " << error.c_str();
    EXPECT_EQ(allTexels(direct), expected) << path;
  }
}
#endif

TEST_F(CacheTest, SearchPathFindsRelativeNames) {
  fs::create_directory(scratch.file("a"));
  fs::create_directory(scratch.file("b"));
  fs::copy_file(valid, scratch.file("b/found.ptx"));
  PtexPtr<PtexCache> cache(PtexCache::create(100, 0));
  EXPECT_STREQ(cache->getSearchPath(), "");
  // Windows lists folders with ';': there the folders begin with a drive letter.
#ifdef _WIN32
  const std::string separator = ";";
#else
  const std::string separator = ":";
#endif
  const std::string search =
      scratch.file("a") + separator + separator + scratch.file("b") + separator;
  cache->setSearchPath(search.c_str());
  EXPECT_EQ(cache->getSearchPath(), search);

  Ptex::String error;
  PtexTexture* t = cache->get("found.ptx", error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->path(), scratch.file("b") + "/found.ptx");
  EXPECT_EQ(allTexels(t), expected);
  t->release();

  EXPECT_EQ(cache->get("nowhere.ptx", error), nullptr);
  EXPECT_STREQ(error.c_str(), "Can't find ptex file: nowhere.ptx");
  // Absolute paths do not use the search path.
  PtexTexture* direct = cache->get(valid.c_str(), error);
  ASSERT_TRUE(direct);
  direct->release();
  cache->setSearchPath(0);
  EXPECT_STREQ(cache->getSearchPath(), "");
}

TEST_F(CacheTest, InputHandlerDoesAllFileAccess) {
  CountingInputHandler io;
  RecordingErrorHandler errors;
  PtexPtr<PtexCache> cache(PtexCache::create(100, 0, false, &io, &errors));
  cache->setSearchPath("/nonexistent");  // ignored with a handler
  Ptex::String error;
  PtexTexture* t = cache->get(valid.c_str(), error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(allTexels(t), expected);
  t->release();
  EXPECT_EQ(io.opens.load(), 1);
  EXPECT_GT(io.reads.load(), 3);

  const std::string missing = scratch.file("missing.ptx");
  EXPECT_EQ(cache->get(missing.c_str(), error), nullptr);
  EXPECT_EQ(error.c_str(), "Can't open ptex file: " + missing + "\ncounting handler: cannot open");
  EXPECT_TRUE(errors.messages().empty());
}

TEST_F(CacheTest, FileLimitClosesIdleHandlesAndReadsReopen) {
  // Three files through a cache allowed one open file (and no memory, so data is
  // read again and again): handles get closed between uses and reopened
  // transparently, and the data stays right.
  std::vector<std::string> paths;
  for (int i = 0; i < 3; i++) {
    paths.push_back(scratch.file("copy" + std::to_string(i) + ".ptx"));
    fs::copy_file(oracleFile("grid_u8_rgb"), paths.back());
  }
  Ptex::String error;
  PtexPtr<PtexTexture> reference(PtexTexture::open(paths[0].c_str(), error));
  ASSERT_TRUE(reference);
  CountingInputHandler io;
  PtexPtr<PtexCache> cache(PtexCache::create(1, 1, false, &io));
  for (int round = 0; round < 3000; round++) {
    PtexTexture* t = cache->get(paths[round % 3].c_str(), error);
    ASSERT_TRUE(t) << error;
    const int face = (round / 3) % 20;
    float a[3], b[3];
    t->getPixel(face, 0, 0, a, 0, 3);
    reference->getPixel(face, 0, 0, b, 0, 3);
    ASSERT_EQ(0, memcmp(a, b, sizeof(a))) << round;
    t->release();
  }
  EXPECT_GT(io.opens.load(), 3);
  PtexCache::Stats stats;
  cache->getStats(stats);
  EXPECT_EQ(stats.filesAccessed, 3u);
  EXPECT_GT(stats.fileReopens, 0u);
  EXPECT_EQ(stats.filesOpen, uint64_t(io.openNow.load()));
}

TEST_F(CacheTest, MemoryLimitPrunesIdleTexturesAndDataReloads) {
  PtexPtr<PtexCache> cache(PtexCache::create(100, 1));
  Ptex::String error;
  PtexTexture* t = cache->get(valid.c_str(), error);
  ASSERT_TRUE(t);
  EXPECT_EQ(allTexels(t), expected);
  PtexCache::Stats loaded;
  cache->getStats(loaded);
  t->release();
  // Enough releases for the accounting to run a few times.
  for (int i = 0; i < 5000; i++) cache->get(valid.c_str(), error)->release();
  PtexCache::Stats pruned;
  cache->getStats(pruned);
  EXPECT_LT(pruned.memUsed, loaded.memUsed);
  EXPECT_GE(pruned.peakMemUsed, loaded.memUsed);
  t = cache->get(valid.c_str(), error);
  EXPECT_EQ(allTexels(t), expected);
  t->release();
}

TEST_F(CacheTest, FileReplacedWhileItsHandleWasClosedIsNotRead) {
  // One open file and no memory: using another file closes the first one's
  // handle once nobody holds it. Its file then changes; the next get reopens,
  // finds another header and fails with that text instead of reading foreign data.
  const std::string other = scratch.file("other.ptx");
  fs::copy_file(oracleFile("grid_u8_rgb"), other);
  RecordingErrorHandler errors;
  PtexPtr<PtexCache> cache(PtexCache::create(1, 1, false, 0, &errors));
  Ptex::String error;
  PtexTexture* t = cache->get(valid.c_str(), error);
  ASSERT_TRUE(t);
  EXPECT_EQ(allTexels(t), expected);
  t->release();
  PtexTexture* o = cache->get(other.c_str(), error);
  ASSERT_TRUE(o) << error;
  float pixel[3];
  o->getPixel(0, 0, 0, pixel, 0, 3);
  o->release();
  fs::copy_file(oracleFile("grid_u16_rgba_periodic"), valid, fs::copy_options::overwrite_existing);
  EXPECT_EQ(cache->get(valid.c_str(), error), nullptr);
  EXPECT_EQ(error.c_str(), "Header mismatch on reopen of PtexFile: " + valid + "\n");
  EXPECT_TRUE(errors.messages().empty());
  // Reported once, as a failed open is.
  Ptex::String again;
  EXPECT_EQ(cache->get(valid.c_str(), again), nullptr);
  EXPECT_STREQ(again.c_str(), "");
  // A purge makes the cache read the new file.
  cache->purge(valid.c_str());
  t = cache->get(valid.c_str(), error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->numChannels(), 4);
  t->release();
}

TEST_F(CacheTest, StatsCountFilesAndReads) {
  PtexPtr<PtexCache> cache(PtexCache::create(100, 0));
  PtexCache::Stats stats;
  cache->getStats(stats);
  EXPECT_EQ(stats.filesAccessed, 0u);
  EXPECT_EQ(stats.filesOpen, 0u);
  EXPECT_GT(stats.memUsed, 0u);
  Ptex::String error;
  PtexTexture* t = cache->get(valid.c_str(), error);
  ASSERT_TRUE(t);
  allTexels(t);
  t->release();
  EXPECT_EQ(cache->get(scratch.file("missing.ptx").c_str(), error), nullptr);
  cache->getStats(stats);
  EXPECT_EQ(stats.filesAccessed, 2u);
  EXPECT_EQ(stats.filesOpen, 1u);
  EXPECT_EQ(stats.peakFilesOpen, 1u);
  EXPECT_EQ(stats.fileReopens, 0u);
  EXPECT_GT(stats.blockReads, 4u);
}

TEST_F(CacheTest, PremultiplyingCacheMultipliesFullResolution) {
  const std::string rgba = scratch.file("rgba.ptx");
  fs::copy_file(oracleFile("shader_cube_u8_rgba"), rgba);
  PtexPtr<PtexCache> plain(PtexCache::create(10, 0, false));
  PtexPtr<PtexCache> multiplied(PtexCache::create(10, 0, true));
  Ptex::String error;
  PtexTexture* a = plain->get(rgba.c_str(), error);
  PtexTexture* b = multiplied->get(rgba.c_str(), error);
  ASSERT_TRUE(a && b);
  uint8_t pa[4], pb[4];
  PtexPtr<PtexFaceData>(a->getData(0))->getPixel(3, 3, pa);
  PtexPtr<PtexFaceData>(b->getData(0))->getPixel(3, 3, pb);
  EXPECT_EQ(pb[0], uint8_t(float(pa[0]) * (float(pa[3]) * (1.f / 255.f))));
  EXPECT_EQ(pb[3], pa[3]);
  a->release();
  b->release();
}

#ifdef QUILT_PTEX_BUNDLED
TEST_F(CacheTest, ReadingThroughAHandleAfterPurgingItReopens) {
  // The reference leaves a purged handle unusable; ours reopens on the next access.
  PtexPtr<PtexCache> cache(PtexCache::create(100, 0));
  Ptex::String error;
  PtexTexture* t = cache->get(valid.c_str(), error);
  ASSERT_TRUE(t);
  PtexPtr<PtexFaceData> before(t->getData(1));
  cache->purge(t);
  EXPECT_EQ(allTexels(t), expected);
  EXPECT_TRUE(before->res() == t->getFaceInfo(1).res);  // data fetched before the purge stays valid
  before.reset();
  t->release();
}
#endif

}  // namespace
}  // namespace quilt::test
