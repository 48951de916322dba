#include "quilt/EvaluateSample.h"

#include "SpyTexture.h"
#include "TextureFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quilt {
namespace {

using test::faceChannelValue;
using test::ScratchFolder;

// Releases a cache at the end of a test.
struct CacheHolder {
  PtexCache* cache = PtexCache::create(100, 104857600);
  ~CacheHolder() { cache->release(); }
};

struct Rgba {
  float r, g, b, a;
};

Rgba evaluate(PtexCache* cache, const std::string& path, float u, float v, int filterType = 2,
              float width = 1.0f, float blur = 0.0f, bool lerp = false) {
  float colour[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  Ptex::String error;
  const SampleOutcome outcome =
      evaluateSample(cache, path.c_str(), u, v, filterType, width, blur, lerp, colour, error);
  EXPECT_EQ(outcome, SampleOutcome::colourWritten) << error;
  return {colour[0], colour[1], colour[2], colour[3]};
}

struct MappingCase {
  const char* name;
  int channels;
  int alpha;
  // Expected colour at face 3, in terms of channel values of that face; -1 means
  // 0 (unwritten), -2 means 1 (no alpha channel).
  int source[4];
  // Other than -1: written into the header over `alpha`, which the writer takes
  // only within the channels.
  int headerAlpha = -1;
};

class ChannelMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(ChannelMapping, MapsChannelsToColourAndAlpha) {
  const MappingCase& c = GetParam();
  ScratchFolder dir;
  const std::string path = dir.file("mapping.ptx");
  test::writeConstantFaces(path, c.channels, c.alpha, 5);
  if (c.headerAlpha != -1) test::setHeaderAlphaChannel(path, c.headerAlpha);
  CacheHolder holder;

  // Tile 3's centre is face 3 at (0.5, 0.5); every filter type agrees on a
  // face that is constant over its neighbourhood.
  for (int filterType : {0, 2, 6}) {
    const Rgba got = evaluate(holder.cache, path, 3.5f, 0.5f, filterType);
    const float values[4] = {got.r, got.g, got.b, got.a};
    for (int i = 0; i < 4; ++i) {
      const int s = c.source[i];
      const float want = s == -1 ? 0.0f : s == -2 ? 1.0f : faceChannelValue(3, s);
      EXPECT_FLOAT_EQ(values[i], want) << c.name << " component " << i << " type " << filterType;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EvaluateSample, ChannelMapping,
    ::testing::Values(MappingCase{"rgb", 3, -1, {0, 1, 2, -2}},
                      MappingCase{"grey, alpha index 0", 1, 0, {0, 0, 0, 0}},
                      MappingCase{"grey, no alpha", 1, -1, {0, 0, 0, 0}},
                      MappingCase{"rgba", 4, 3, {0, 1, 2, 3}},
                      MappingCase{"rgb, alpha 2", 3, 2, {0, 1, 2, 2}},
                      MappingCase{"two channels, alpha 1", 2, 1, {0, 1, -1, 1}},
                      MappingCase{"alpha first", 4, 0, {0, 1, 2, 0}},
                      // An alpha index that names no channel reads as 0, whatever the library.
                      MappingCase{"alpha index past the channels", 4, 3, {0, 1, 2, -1}, 7},
                      MappingCase{"alpha index one past the last channel", 4, 3, {0, 1, 2, -1}, 4},
                      MappingCase{"negative alpha index other than none", 4, 3, {0, 1, 2, -1}, -2}),
    [](const ::testing::TestParamInfo<MappingCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(EvaluateSample, FacesOutsideTheTextureWriteNoChannel) {
  ScratchFolder dir;
  const std::string rgb = dir.file("rgb.ptx"), rgba = dir.file("rgba.ptx");
  test::writeConstantFaces(rgb, 3, -1, 4);
  test::writeConstantFaces(rgba, 4, 3, 4);
  CacheHolder holder;
  // u = -1.5 decodes to face -1, u = 4.5 to face 4 of a 4-face file.
  for (float u : {-1.5f, 4.5f, 1e9f}) {
    const Rgba a = evaluate(holder.cache, rgb, u, 0.5f);
    EXPECT_EQ(a.r, 0.0f);
    EXPECT_EQ(a.g, 0.0f);
    EXPECT_EQ(a.b, 0.0f);
    EXPECT_EQ(a.a, 1.0f) << "a texture without alpha gives alpha 1 in every case";
    const Rgba b = evaluate(holder.cache, rgba, u, 0.5f);
    EXPECT_EQ(b.r, 0.0f);
    EXPECT_EQ(b.a, 0.0f);
  }
}

TEST(EvaluateSample, UnwrittenValuesNeverCarryOver) {
  ScratchFolder dir;
  const std::string path = dir.file("two.ptx");
  test::writeConstantFaces(path, 2, 1, 4);
  CacheHolder holder;
  // The first evaluation of a sample writes alpha into the working buffer;
  // the colour evaluation after it must not leave that value in blue.
  const Rgba got = evaluate(holder.cache, path, 2.5f, 0.5f, 2);
  EXPECT_EQ(got.b, 0.0f);
  EXPECT_FLOAT_EQ(got.a, faceChannelValue(2, 1));
}

TEST(EvaluateSample, FilterSettingsReachTheLibraryUnchanged) {
  ScratchFolder dir;
  const std::string path = dir.file("gradient.ptx");
  test::writeGradientRow(path, 3, 6);
  CacheHolder holder;

  // Sharpness is 1 for every type, so the general bicubic is Catmull-Rom.
  for (float width : {1.0f, 0.3f, 0.05f}) {
    const Rgba bicubic = evaluate(holder.cache, path, 2.3f, 0.4f, 4, width, 0.0f, true);
    const Rgba catmullRom = evaluate(holder.cache, path, 2.3f, 0.4f, 6, width, 0.0f, true);
    EXPECT_EQ(bicubic.r, catmullRom.r);
    EXPECT_EQ(bicubic.g, catmullRom.g);
    EXPECT_EQ(bicubic.b, catmullRom.b);
  }

  // Type 12 is no filter of the library's own: on a quad file it filters as the box does.
  const Rgba box = evaluate(holder.cache, path, 2.3f, 0.4f, 2, 0.5f);
  const Rgba twelve = evaluate(holder.cache, path, 2.3f, 0.4f, 12, 0.5f);
  const Rgba point = evaluate(holder.cache, path, 2.3f, 0.4f, 0, 0.5f);
  EXPECT_EQ(twelve.r, box.r);
  EXPECT_EQ(twelve.b, box.b);
  EXPECT_NE(point.r, box.r) << "the fixture must tell the kernels apart";

  // Width and blur widen the footprint; a wider box differs from a narrower one.
  const Rgba wide = evaluate(holder.cache, path, 2.3f, 0.4f, 2, 1.0f, 0.3f);
  EXPECT_NE(wide.r, box.r);
}

TEST(EvaluateSample, FailedLookupsReportTheTextOnceUntilPurged) {
  ScratchFolder dir;
  const std::string missing = dir.file("missing.ptx");
  CacheHolder holder;
  float colour[4] = {0.25f, 0.25f, 0.25f, 0.25f};

  Ptex::String first;
  EXPECT_EQ(
      evaluateSample(holder.cache, missing.c_str(), 0.5f, 0.5f, 2, 1, 0, false, colour, first),
      SampleOutcome::noTexture);
  EXPECT_NE(std::string(first.c_str()).find(missing), std::string::npos) << first.c_str();

  Ptex::String second;
  EXPECT_EQ(
      evaluateSample(holder.cache, missing.c_str(), 0.5f, 0.5f, 2, 1, 0, false, colour, second),
      SampleOutcome::noTexture);
  EXPECT_TRUE(second.empty()) << second;
  EXPECT_EQ(colour[0], 0.25f) << "no texture leaves the colour alone";

  holder.cache->purgeAll();
  Ptex::String third;
  evaluateSample(holder.cache, missing.c_str(), 0.5f, 0.5f, 2, 1, 0, false, colour, third);
  EXPECT_FALSE(third.empty());
}

TEST(EvaluateSample, ConcurrentSamplesShareOneOpenTexture) {
  ScratchFolder dir;
  const std::string path = dir.file("shared.ptx");
  test::writeGradientRow(path, 3, 6);
  CacheHolder holder;
  const Rgba expected = evaluate(holder.cache, path, 1.7f, 0.6f, 6, 0.2f);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        float colour[4];
        Ptex::String error;
        if (evaluateSample(holder.cache, path.c_str(), 1.7f, 0.6f, 6, 0.2f, 0.0f, false, colour,
                           error) != SampleOutcome::colourWritten ||
            colour[0] != expected.r || colour[2] != expected.b)
          ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  // Every reference was given back and the file stayed open in the cache: it
  // is still served after the file is gone from disk.
  std::remove(path.c_str());
  const Rgba after = evaluate(holder.cache, path, 1.7f, 0.6f, 6, 0.2f);
  EXPECT_EQ(after.r, expected.r);
}

TEST(EvaluateSample, GivesItsReferenceBackOnceAfterEveryUse) {
  ScratchFolder dir;
  const std::string rgba = dir.file("rgba.ptx"), grey = dir.file("grey.ptx");
  test::writeGradientRow(rgba, 4, 3);
  test::writeConstantFaces(grey, 1, 0, 3);
  for (const std::string& path : {rgba, grey}) {
    for (int filterType : {0, 2, 6}) {
      test::SpyCache spy;
      float colour[4];
      Ptex::String error;
      ASSERT_EQ(evaluateSample(&spy, path.c_str(), 1.5f, 0.5f, filterType, 1.0f, 0.0f, false,
                               colour, error),
                SampleOutcome::colourWritten);
      EXPECT_EQ(spy.gets.load(), 1);
      EXPECT_EQ(spy.texture.references.load(), 0) << "one release per get";
      // The filter reads through the texture while it lives; nothing may touch
      // the texture once its reference is back, the filter's release included.
      EXPECT_EQ(spy.texture.callsWithoutReference.load(), 0);
      EXPECT_EQ(spy.texture.numChannelsCalls.load(), 1);
    }
  }
}

}  // namespace
}  // namespace quilt
