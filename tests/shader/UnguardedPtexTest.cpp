// evaluateSample built against a Ptex library of the tests' own (declared in
// unguarded-ptex/Ptexture.h as the public headers declare the API). It records
// what the shader asks of it: the filter type number in the options and the
// channel range of every evaluation. Its filters trust their caller, as a Ptex
// release may, so a channel index outside the texture would reach them as it
// is; the tests check that none does.
#include "quilt/EvaluateSample.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// A texture of constant channel values and the alpha index its header holds.
class FakeTexture : public PtexTexture {
 public:
  std::vector<float> channels;
  int alpha = -1;

  void release() override {}
  int alphaChannel() override { return alpha; }
  int numChannels() override { return static_cast<int>(channels.size()); }
  int numFaces() override { return 8; }
};

class FakeCache : public PtexCache {
 public:
  FakeTexture texture;

  void release() override {}
  PtexTexture* get(const char*, Ptex::String&) override { return &texture; }
};

struct Evaluation {
  int firstChannel;
  int count;
  bool operator==(const Evaluation& other) const {
    return firstChannel == other.firstChannel && count == other.count;
  }
};

void PrintTo(const Evaluation& e, std::ostream* out) {
  *out << "channels " << e.firstChannel << " +" << e.count;
}

// What the library was asked for; each test starts it afresh.
struct Requests {
  std::vector<int> filterTypes;
  std::vector<Evaluation> evaluations;
};
Requests requests;

class RecordingFilter : public PtexFilter {
 public:
  explicit RecordingFilter(FakeTexture& texture) : texture_(texture) {}

  void release() override { delete this; }
  void eval(float* result, int firstchan, int nchannels, int, float, float, float, float, float,
            float, float, float) override {
    requests.evaluations.push_back({firstchan, nchannels});
    // Only to give the test colours to compare: the channels that exist.
    for (int i = 0; i < nchannels; ++i) {
      const int channel = firstchan + i;
      if (channel >= 0 && channel < texture_.numChannels()) result[i] = texture_.channels[channel];
    }
  }

 private:
  FakeTexture& texture_;
};

}  // namespace

PtexFilter* PtexFilter::getFilter(PtexTexture* texture, const Options& options) {
  int type;
  std::memcpy(&type, &options.filter, sizeof type);
  requests.filterTypes.push_back(type);
  return new RecordingFilter(*static_cast<FakeTexture*>(texture));
}

namespace quilt {
namespace {

struct Colour {
  float r, g, b, a;
};

Colour evaluate(FakeCache& cache, int filterType = 2) {
  requests = Requests{};
  float colour[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
  Ptex::String error;
  EXPECT_EQ(
      evaluateSample(&cache, "any.ptx", 3.5f, 0.5f, filterType, 1.0f, 0.0f, false, colour, error),
      SampleOutcome::colourWritten);
  return {colour[0], colour[1], colour[2], colour[3]};
}

struct AlphaCase {
  int channels;
  int alpha;
  float expectedAlpha;  // channel values are 0.1, 0.2, ...
  std::vector<Evaluation> evaluations;
};

TEST(EvaluateSampleOnAnotherPtex, AlphaIndexOutsideTheChannelsReadsAsZeroAndIsNeverAskedFor) {
  const AlphaCase cases[] = {
      {4, 3, 0.4f, {{3, 1}, {0, 3}}}, {4, -1, 1.0f, {{0, 3}}}, {4, 7, 0.0f, {{0, 3}}},
      {4, 4, 0.0f, {{0, 3}}},         {4, -2, 0.0f, {{0, 3}}}, {3, INT_MIN, 0.0f, {{0, 3}}},
      {2, 5, 0.0f, {{0, 3}}},
  };
  for (const AlphaCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, alpha index " << c.alpha);
    FakeCache cache;
    for (int i = 0; i < c.channels; ++i) cache.texture.channels.push_back(0.1f * (i + 1));
    cache.texture.alpha = c.alpha;

    const Colour colour = evaluate(cache);
    EXPECT_EQ(requests.evaluations, c.evaluations);
    EXPECT_FLOAT_EQ(colour.r, 0.1f);
    EXPECT_FLOAT_EQ(colour.g, 0.2f);
    EXPECT_FLOAT_EQ(colour.b, c.channels > 2 ? 0.3f : 0.0f);
    EXPECT_FLOAT_EQ(colour.a, c.expectedAlpha);
  }
}

TEST(EvaluateSampleOnAnotherPtex, OneChannelIsGreyWhateverItsAlphaIndex) {
  for (int alpha : {-1, 0, 3, -2}) {
    SCOPED_TRACE(alpha);
    FakeCache cache;
    cache.texture.channels = {0.25f};
    cache.texture.alpha = alpha;
    const Colour colour = evaluate(cache);
    EXPECT_EQ(requests.evaluations, (std::vector<Evaluation>{{0, 1}}));
    EXPECT_EQ(colour.r, 0.25f);
    EXPECT_EQ(colour.a, 0.25f);
  }
}

TEST(EvaluateSampleOnAnotherPtex, FilterTypeNumbersReachTheLibraryUnchanged) {
  for (int type : {0, 4, 7, 8, 12, -1, 1000, INT_MIN, INT_MAX}) {
    FakeCache cache;
    cache.texture.channels = {0.5f, 0.5f, 0.5f};
    evaluate(cache, type);
    EXPECT_EQ(requests.filterTypes, std::vector<int>{type});
  }
}

}  // namespace
}  // namespace quilt
