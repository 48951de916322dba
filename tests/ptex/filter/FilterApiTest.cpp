// getFilter, Options and the channel and face-id rules of eval, and filters
// on many threads sharing one texture.

#include "FilterFixtures.h"

#include <cstddef>
#include <memory>
#include <thread>

namespace quilt::ptexfilter {
namespace {

using F = PtexFilter;

Lookup q1Lookup() {
  // Q1.4: 0.682353 with edge blending (box), 0.549020 without.
  return squareLookup(4, 0.95f, 0.5f, 0.5f);
}

TEST(FilterOptions, LayoutAndDefaultsMatchTheLibraryRecord) {
  EXPECT_EQ(sizeof(F::Options), 20u);
  EXPECT_EQ(offsetof(F::Options, __structSize), 0u);
  EXPECT_EQ(offsetof(F::Options, filter), 4u);
  EXPECT_EQ(offsetof(F::Options, lerp), 8u);
  EXPECT_EQ(offsetof(F::Options, sharpness), 12u);
  EXPECT_EQ(offsetof(F::Options, noedgeblend), 16u);
  F::Options defaults;
  EXPECT_EQ(defaults.__structSize, 20);
  EXPECT_EQ(defaults.filter, F::f_box);
  EXPECT_FALSE(defaults.lerp);
  EXPECT_EQ(defaults.sharpness, 0.0f);
  EXPECT_FALSE(defaults.noedgeblend);
  F::Options given(F::f_mitchell, true, 0.25f, true);
  EXPECT_EQ(given.filter, F::f_mitchell);
  EXPECT_TRUE(given.lerp);
  EXPECT_EQ(given.sharpness, 0.25f);
  EXPECT_TRUE(given.noedgeblend);
}

TEST(FilterOptions, ShortRecordsFromOlderCallersHaveNoNoedgeblend) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "q1", q1Texture()));
  ASSERT_TRUE(tx);
  F::Options opts(F::f_box, false, 0, true);
  EXPECT_NEAR(evalFilter(tx.get(), opts, q1Lookup())[0], 0.549020f, 1e-6f);
  opts.__structSize = 12;
  EXPECT_NEAR(evalFilter(tx.get(), opts, q1Lookup())[0], 0.682353f, 1e-6f);
}

TEST(GetFilter, TypeNumbersSelectTheDocumentedFilters) {
  ScratchFolder folder;
  OpenTexture tx(writeTexture(folder, "q2", q2Texture()));
  ASSERT_TRUE(tx);
  Lookup q;
  q.face = 4;
  q.u = 0.3f;
  q.v = 0.7f;
  q.uw1 = 0.1f;
  q.vw2 = 0.02f;
  auto eval = [&](int type, bool lerp = false, float sharpness = 0) {
    return evalOne(tx.get(), F::FilterType(type), q, lerp, sharpness);
  };
  // Unknown type numbers filter like the box.
  for (int type : {8, 9, 12, 100, -1, 1 << 30}) EXPECT_EQ(eval(type), eval(F::f_box)) << type;
  // The named cubics are the general bicubic at sharpness 0, 1 and 2/3.
  EXPECT_EQ(eval(F::f_bicubic, false, 0.0f), eval(F::f_bspline));
  EXPECT_EQ(eval(F::f_bicubic, false, 1.0f), eval(F::f_catmullrom));
  EXPECT_EQ(eval(F::f_bicubic, false, 2.0f / 3.0f), eval(F::f_mitchell));
  EXPECT_NE(eval(F::f_bicubic, false, 0.5f), eval(F::f_catmullrom));
  // Sharpness only shapes the general bicubic; lerp does nothing for bilinear and box.
  for (int type :
       {F::f_bilinear, F::f_box, F::f_gaussian, F::f_bspline, F::f_catmullrom, F::f_mitchell})
    EXPECT_EQ(eval(type, false, 0.9f), eval(type, false, 0.1f)) << type;
  EXPECT_EQ(eval(F::f_bilinear, true), eval(F::f_bilinear, false));
  EXPECT_EQ(eval(F::f_box, true), eval(F::f_box, false));
}

TEST(GetFilter, NoFilterWithoutATexture) {
  QUILT_ONLY_OUR_PTEX();
  EXPECT_EQ(F::getFilter(nullptr, F::Options()), nullptr);
}

// Channel and face-id rules, on a 3-channel texture.
class ChannelRules : public ::testing::Test {
 protected:
  void SetUp() override {
    TextureDef def = q2Texture(2);
    def.channels = 3;
    for (FaceDef& f : def.faces) {
      std::vector<uint8_t> three;
      for (size_t i = 0; i < f.texels.size(); i += 2)
        three.insert(three.end(), {f.texels[i], f.texels[i + 1], 77});
      f.texels = three;
    }
    tx_ = std::make_unique<OpenTexture>(writeTexture(folder_, "rgb", def));
    ASSERT_TRUE(*tx_);
  }
  std::vector<float> eval(int type, int firstchan, int nchannels, int face = 4) {
    Lookup q = squareLookup(face, 0.4f, 0.6f, 0.1f);
    q.firstchan = firstchan;
    q.nchannels = nchannels;
    return evalFilter(tx_->get(), F::Options(F::FilterType(type)), q);
  }

  ScratchFolder folder_;
  std::unique_ptr<OpenTexture> tx_;
};

TEST_F(ChannelRules, ChannelsPastTheLastAreLeftAloneExceptByThePointFilter) {
  for (int type : {F::f_bilinear, F::f_box, F::f_gaussian, F::f_mitchell}) {
    std::vector<float> r = eval(type, 1, 4);
    EXPECT_FALSE(std::isnan(r[0]) || std::isnan(r[1])) << type;
    EXPECT_NEAR(r[1], 77.0f / 255, 1e-6f) << type;
    EXPECT_TRUE(std::isnan(r[2]) && std::isnan(r[3]) && std::isnan(r[4])) << type;
    // The same channels alone give the same values.
    std::vector<float> alone = eval(type, 1, 2);
    EXPECT_EQ(alone[0], r[0]);
    EXPECT_EQ(alone[1], r[1]);
  }
  std::vector<float> point = eval(F::f_point, 1, 4);
  EXPECT_NEAR(point[1], 77.0f / 255, 1e-6f);
  EXPECT_EQ(point[2], 0.0f);
  EXPECT_EQ(point[3], 0.0f);
  EXPECT_TRUE(std::isnan(point[4])) << "nothing past the requested channels";
}

TEST_F(ChannelRules, NoChannelsOrNoFaceMeansNothingWritten) {
  for (int type = 0; type < 8; type++) {
    for (int face : {-1, 9, 1 << 30, -(1 << 30)}) {
      std::vector<float> r = eval(type, 0, 3, face);
      for (float x : r) EXPECT_TRUE(std::isnan(x)) << "type " << type << " face " << face;
    }
    for (int n : {0, -1})
      EXPECT_TRUE(std::isnan(eval(type, 0, n)[0])) << "type " << type << " nchannels " << n;
    // First channel at the channel count: the point filter zeroes, the others write nothing.
    std::vector<float> past = eval(type, 3, 2);
    for (int i = 0; i < 2; i++) {
      if (type == F::f_point)
        EXPECT_EQ(past[i], 0.0f);
      else
        EXPECT_TRUE(std::isnan(past[i])) << type;
    }
    EXPECT_TRUE(std::isnan(past[2]));
  }
}

TEST(FilterState, AFilterUsedForManyLookupsAnswersEachAsAFreshOneWould) {
  // A filter keeps working state between evals (the renderer evaluates one
  // lookup for colour and again for alpha); every answer must still be the
  // one a new filter gives, whatever came before.
  ScratchFolder folder;
  TextureDef tanvec = q2Texture(2);
  tanvec.edgeMode = Ptex::efm_tanvec;
  TextureDef triangles = t1Texture();
  for (const TextureDef& def : {q2Texture(2), tanvec, triangles}) {
    OpenTexture tx(writeTexture(folder, def.mesh == Ptex::mt_triangle ? "tri" : "quad", def));
    ASSERT_TRUE(tx);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Lookup> lookups;
    for (int face : {4, 4, 5, 1})
      for (float u : {0.1f, 0.97f, nan})
        for (int first = 0; first < 2; first++)
          for (int count : {1, 2}) {
            Lookup q = squareLookup(face % int(def.faces.size()), u, 0.3f, 0.2f);
            q.firstchan = first;
            q.nchannels = count;
            lookups.push_back(q);
            lookups.push_back(q);  // the same lookup twice in a row
          }
    for (int type = 0; type < 8; type++) {
      PtexFilter* kept =
          PtexFilter::getFilter(tx.get(), F::Options(F::FilterType(type), true, 0.5f));
      for (const Lookup& q : lookups) {
        std::vector<float> fresh =
            evalFilter(tx.get(), F::Options(F::FilterType(type), true, 0.5f), q);
        std::vector<float> reused(fresh.size(), nan);
        kept->eval(reused.data(), q.firstchan, q.nchannels, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2,
                   q.vw2, q.width, q.blur);
        for (size_t i = 0; i < fresh.size(); i++)
          EXPECT_TRUE(fresh[i] == reused[i] || (std::isnan(fresh[i]) && std::isnan(reused[i])))
              << "type " << type << " face " << q.face << " u " << q.u << " channels "
              << q.firstchan << "+" << q.nchannels << " slot " << i << ": " << fresh[i] << " vs "
              << reused[i];
      }
      kept->release();
    }
  }
}

TEST(FilterReuse, EachRequestGetsTheFilterItsOwnOptionsMake) {
  // A released filter may be given out again; a request that differs in any
  // option from the one before must still get its own filter's answer. The
  // expected answers come from a second opening of the file, whose filters
  // can never be the first's.
  ScratchFolder folder;
  const std::string path = writeTexture(folder, "q2", q2Texture());
  OpenTexture tx(path), other(path);
  ASSERT_TRUE(tx && other);
  const F::Options options[] = {
      F::Options(F::f_point, false, 0.0f),
      F::Options(F::f_bicubic, false, 0.0f),
      F::Options(F::f_bicubic, false, 1.0f),
      F::Options(F::f_bicubic, true, 1.0f),
      F::Options(F::f_box, true, 1.0f),
      F::Options(F::f_box, true, 1.0f, true),
      F::Options(F::FilterType(12), true, 1.0f, true),
  };
  const Lookup q = squareLookup(4, 0.97f, 0.4f, 0.3f);
  std::vector<float> expected;
  for (const F::Options& o : options) expected.push_back(evalFilter(other.get(), o, q)[0]);
  for (size_t i = 0; i + 1 < expected.size(); i++) {
    if (i == 5) continue;  // type 12 is the box filter
    EXPECT_NE(expected[i], expected[i + 1]) << "options " << i << " and " << i + 1 << " agree";
  }
  for (size_t a = 0; a < std::size(options); a++)
    for (size_t b = 0; b < std::size(options); b++) {
      evalFilter(tx.get(), options[a], q);
      EXPECT_EQ(evalFilter(tx.get(), options[b], q)[0], expected[b])
          << "options " << b << " after " << a;
    }
}

TEST(FilterReuse, AFilterAfterAPurgeReadsTheFileAsItIsNow) {
  // The cache keeps a purged texture's object and reopens its file on the
  // next get; a filter for it must come from the reopened file (here of two
  // channels and five faces where there were one and nine), not from the
  // filter released before.
  ScratchFolder folder;
  TextureDef before = q2Texture(1), after = q2Texture(2);
  after.faces.resize(5);
  const std::string path = writeTexture(folder, "changing", before);
  PtexPtr<PtexCache> cache(PtexCache::create(100, 104857600));
  Ptex::String error;
  const Lookup q = [] {
    Lookup l = squareLookup(4, 0.5f, 0.5f, 0.1f);
    l.nchannels = 2;
    return l;
  }();
  PtexTexture* first = cache->get(path.c_str(), error);
  ASSERT_TRUE(first) << error;
  std::vector<float> was = evalFilter(first, F::Options(F::f_box), q);
  EXPECT_TRUE(std::isnan(was[1]));  // one channel only
  first->release();
  cache->purge(path.c_str());

  ASSERT_EQ(writeTexture(folder, "changing", after), path);
  PtexTexture* second = cache->get(path.c_str(), error);
  ASSERT_TRUE(second) << error;
  OpenTexture direct(path);
  ASSERT_TRUE(direct);
  std::vector<float> is = evalFilter(second, F::Options(F::f_box), q);
  std::vector<float> fromFile = evalFilter(direct.get(), F::Options(F::f_box), q);
  EXPECT_EQ(is[0], fromFile[0]);
  EXPECT_EQ(is[1], fromFile[1]);
  EXPECT_FALSE(std::isnan(is[1]));
  Lookup past = q;
  past.face = 7;  // in range before, not now
  EXPECT_TRUE(std::isnan(evalFilter(second, F::Options(F::f_box), past)[0]));
  second->release();
}

TEST(FilterReuse, AThreadEndsWithItsLastFilterReleasedAfterItsTexture) {
  // A thread's last released filter outlives the texture it was made for
  // until the thread ends; freeing it then must not touch that texture
  // (the sanitizer builds catch a read of it or a leak).
  ScratchFolder folder;
  const std::string path = writeTexture(folder, "q2", q2Texture());
  std::thread([&] {
    OpenTexture tx(path);
    ASSERT_TRUE(tx);
    EXPECT_FALSE(std::isnan(evalFilter(tx.get(), F::Options(F::f_bicubic, true, 1.0f),
                                       squareLookup(4, 0.5f, 0.5f, 0.2f))[0]));
  }).join();
}

TEST(FilterThreads, FiltersOnManyThreadsShareOneTexture) {
  ScratchFolder folder;
  std::string path = writeTexture(folder, "q2t", q2Texture(2));
  PtexPtr<PtexCache> cache(PtexCache::create(100, 104857600));
  Ptex::String error;
  PtexPtr<PtexTexture> texture(cache->get(path.c_str(), error));
  ASSERT_TRUE(texture) << error;
  PtexTexture* tx = texture.get();

  // Lookups of every filter type over every face, near edges and corners.
  std::vector<std::pair<int, Lookup>> lookups;
  for (int type = 0; type < 8; type++)
    for (int face = 0; face < 9; face++)
      for (float uv : {0.03f, 0.5f, 0.96f})
        for (float w : {0.05f, 0.3f, 1.0f}) {
          Lookup q = squareLookup(face, uv, 1 - uv, w);
          q.nchannels = 2;
          lookups.push_back({type, q});
        }
  auto runAll = [&](std::vector<float>& out) {
    out.clear();
    for (const auto& [type, q] : lookups) {
      PtexFilter* filter =
          PtexFilter::getFilter(tx, F::Options(F::FilterType(type), type % 2 == 0, 0.5f));
      float r[2];
      filter->eval(r, 0, 2, q.face, q.u, q.v, q.uw1, q.vw1, q.uw2, q.vw2, q.width, q.blur);
      filter->release();
      out.insert(out.end(), r, r + 2);
    }
  };
  std::vector<float> expected;
  runAll(expected);

  const int kThreads = 8;
  std::vector<std::vector<float>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; round++) runAll(results[t]);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(results[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace quilt::ptexfilter
