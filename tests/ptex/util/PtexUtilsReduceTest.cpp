// Reductions and averages: which texels are combined, integer truncation, the
// single-precision operand order, half rounding, strides, and the
// premultiplication rules that mip-map levels use.

#include "PtexUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Ptex::PtexUtils::average;
using Ptex::PtexUtils::divalpha;
using Ptex::PtexUtils::multalpha;
using Ptex::PtexUtils::reduce;
using Ptex::PtexUtils::reduceTri;
using Ptex::PtexUtils::reduceu;
using Ptex::PtexUtils::reducev;

// A 4x4 single-channel float image whose texel (u, v) is 2^(u + 4v): every sum
// of distinct texels is exact and names the texels it came from.
std::vector<float> bitImage() {
  std::vector<float> img(16);
  for (int v = 0; v < 4; v++)
    for (int u = 0; u < 4; u++) img[size_t(v * 4 + u)] = std::ldexp(1.0f, u + 4 * v);
  return img;
}

// Gives the expected sum from the same powers of two as bitImage(): {{0, 0}, {1, 0}} is 1 + 2 = 3.
// The image spans 16 bits and a float holds 24, so nothing is rounded.
float texelSum(std::initializer_list<std::pair<int, int>> texels) {
  float sum = 0;
  for (auto [u, v] : texels) sum += std::ldexp(1.0f, u + 4 * v);
  return sum;
}

TEST(Reduce, AveragesEach2x2BlockOfTheSource) {
  std::vector<float> src = bitImage(), dst(4);
  // Strides are in bytes, 4 floats per source row and 2 per destination row, while the resolution
  // passed is that of the source. The first block is (1 + 2 + 16 + 32) / 4 = 12.75.
  reduce(src.data(), 4 * 4, 4, 4, dst.data(), 2 * 4, Ptex::dt_float, 1);
  EXPECT_EQ(dst[0], 0.25f * texelSum({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(dst[1], 0.25f * texelSum({{2, 0}, {3, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(dst[2], 0.25f * texelSum({{0, 2}, {1, 2}, {0, 3}, {1, 3}}));
  EXPECT_EQ(dst[3], 0.25f * texelSum({{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
}

TEST(Reduce, OneDimensionalReductionsPairNeighboursAlongTheirAxis) {
  std::vector<float> src = bitImage(), du(8), dv(8);
  // reduceu halves the width, giving 2x4 texels, so du[6] is texel (0, 3). reducev halves the
  // height, giving 4x2, so dv[7] is texel (3, 1) and its row stride stays at 16 bytes.
  reduceu(src.data(), 16, 4, 4, du.data(), 8, Ptex::dt_float, 1);
  reducev(src.data(), 16, 4, 4, dv.data(), 16, Ptex::dt_float, 1);
  EXPECT_EQ(du[1], 0.5f * texelSum({{2, 0}, {3, 0}}));
  EXPECT_EQ(du[6], 0.5f * texelSum({{0, 3}, {1, 3}}));
  EXPECT_EQ(dv[2], 0.5f * texelSum({{2, 0}, {2, 1}}));
  EXPECT_EQ(dv[7], 0.5f * texelSum({{3, 2}, {3, 3}}));
}

TEST(ReduceTri, AddsTheInvertedCentreTriangleFromItsMirroredTexel) {
  std::vector<float> src = bitImage(), dst(4);
  reduceTri(src.data(), 16, 4, 4, dst.data(), 8, Ptex::dt_float, 1);
  // D(i,j) = S(2i,2j) + S(2i+1,2j) + S(2i,2j+1) + S(w-1-2j, w-1-2i), w = 4.
  EXPECT_EQ(dst[0], 0.25f * texelSum({{0, 0}, {1, 0}, {0, 1}, {3, 3}}));
  // For D(1,0) the mirrored texel is S(3 - 0, 3 - 2) = S(3,1), the same one a square 2x2 block
  // takes. At this size the results differ from reduce() just on the diagonal: dst[0] takes S(3,3)
  // and dst[3] takes S(1,1).
  EXPECT_EQ(dst[1], 0.25f * texelSum({{2, 0}, {3, 0}, {2, 1}, {3, 1}}));
  EXPECT_EQ(dst[2], 0.25f * texelSum({{0, 2}, {1, 2}, {0, 3}, {1, 3}}));
  EXPECT_EQ(dst[3], 0.25f * texelSum({{2, 2}, {3, 2}, {2, 3}, {1, 1}}));
}

TEST(Reduce, FloatSumsRunLeftToRightInSinglePrecision) {
  // ((a + b) + c) + d loses b: 1e8 + 1 == 1e8 in float.
  float src[4] = {1e8f, 1.0f, -1e8f, 1.0f};  // rows: (a b), (c d)
  float dst;
  reduce(src, 2 * 4, 2, 2, &dst, 4, Ptex::dt_float, 1);
  // 1e8 + 1 stays 1e8, adding -1e8 leaves 0, and the last 1 gives 1 * 0.25. Summing the rows
  // first, (a + b) + (c + d), would lose both ones and give 0, so the order of additions is part
  // of the result.
  EXPECT_EQ(dst, 0.25f);
  reduceu(src, 2 * 4, 2, 1, &dst, 4, Ptex::dt_float, 1);
  EXPECT_EQ(dst, 0.5f * (1e8f + 1.0f));
}

TEST(Reduce, IntegerTypesTruncateAndDoNotOverflow) {
  uint8_t u8[4] = {255, 255, 255, 254};
  uint8_t r8;
  reduce(u8, 2, 2, 2, &r8, 1, Ptex::dt_uint8, 1);
  EXPECT_EQ(r8, 254);  // 1019 >> 2
  uint16_t u16[2] = {65535, 65534};
  uint16_t r16;
  reduceu(u16, 4, 2, 1, &r16, 2, Ptex::dt_uint16, 1);
  // 131069 / 2 = 65534.5 drops to 65534. A sum kept in 16 bits would wrap to 65533 and give 32766.
  EXPECT_EQ(r16, 65534);
  // The same two values read as one column, so the source stride is now 2 bytes.
  reducev(u16, 2, 1, 2, &r16, 2, Ptex::dt_uint16, 1);
  EXPECT_EQ(r16, 65534);
}

TEST(Reduce, HalfSumsInFloatAndRoundsTheResult) {
  PtexHalf src[4] = {PtexHalf(1.0f), PtexHalf(0x1p-11f * 4), PtexHalf(0.0f), PtexHalf(0.0f)};
  PtexHalf dst;
  reduce(src, 4, 2, 2, &dst, 2, Ptex::dt_half, 1);
  // 0.25 * (1 + 2^-9) = 0.25 + 2^-11: exactly representable.
  EXPECT_EQ(float(dst), 0.25f + 0x1p-11f);
  // 1e6 is beyond 65504, the largest finite half, so these are stored as +infinity and -infinity.
  PtexHalf inf[2] = {PtexHalf(1e6f), PtexHalf(-1e6f)};
  reduceu(inf, 4, 2, 1, &dst, 2, Ptex::dt_half, 1);
  EXPECT_TRUE(std::isnan(float(dst))) << "infinities of both signs give NaN";
}

TEST(Reduce, HonoursStridesAndInterleavedChannels) {
  // 2x2 texels of 2 uint8 channels, source rows padded to 6 bytes, destination to 3.
  uint8_t src[12] = {10, 100, 20, 200, 0xee, 0xee, 30, 0, 40, 4, 0xee, 0xee};
  // One two-channel texel fills 2 of the 3 bytes in the destination row; the third is a marker
  // that must survive.
  uint8_t dst[3] = {0, 0, 0x55};
  reduce(src, 6, 2, 2, dst, 3, Ptex::dt_uint8, 2);
  // Each channel is averaged with itself alone: 100 >> 2 = 25 here and 304 >> 2 = 76 below.
  // Reading a 0xee padding byte as a texel would change these results.
  EXPECT_EQ(dst[0], (10 + 20 + 30 + 40) >> 2);
  EXPECT_EQ(dst[1], (100 + 200 + 0 + 4) >> 2);
  EXPECT_EQ(dst[2], 0x55) << "padding untouched";
}

TEST(Average, SumsInTexelOrderThenScales) {
  uint8_t u8[4] = {1, 2, 2, 2};  // 7/4 truncates to 1
  uint8_t r8;
  average(u8, 2, 2, 2, &r8, Ptex::dt_uint8, 1);
  EXPECT_EQ(r8, 1);
  float f[4] = {1e8f, 1.0f, -1e8f, 1.0f};
  float rf;
  average(f, 8, 2, 2, &rf, Ptex::dt_float, 1);
  // The same order as reduce(): ((1e8 + 1) - 1e8) + 1 = 1, then scaled by 0.25.
  EXPECT_EQ(rf, 0.25f);
  // The mean 1 + 2^-11 lies half-way between two halves and rounds up.
  PtexHalf h[2] = {PtexHalf(1.0f), PtexHalf(1.0f + 0x1p-10f)};
  PtexHalf rh;
  average(h, 4, 2, 1, &rh, Ptex::dt_half, 1);
  // Rounding ties to even would give 0x3c00 instead.
  EXPECT_EQ(rh.bits, 0x3c01);
}

struct AlphaCase {
  int nchannels;
  int alphachan;
  std::vector<bool> scaled;  // which channels premultiplication changes
};

class PremultiplyChannels : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(PremultiplyChannels, ScaleOnlyTheChannelsTheRuleSelects) {
  const AlphaCase& c = GetParam();
  std::vector<uint8_t> px(size_t(c.nchannels), 200);
  px[size_t(c.alphachan)] = 128;
  std::vector<uint8_t> orig = px;
  multalpha(px.data(), 1, Ptex::dt_uint8, c.nchannels, c.alphachan);
  for (int ch = 0; ch < c.nchannels; ch++) {
    // 200 * (128 * (1/255.f)) = 100.39 truncates to 100.
    uint8_t expected = c.scaled[size_t(ch)] ? 100 : orig[size_t(ch)];
    EXPECT_EQ(px[size_t(ch)], expected) << "channel " << ch;
  }
  // Dividing does not undo multiplying on integer types, since each step truncates: 200 becomes
  // 100 and comes back as 199.
  divalpha(px.data(), 1, Ptex::dt_uint8, c.nchannels, c.alphachan);
  for (int ch = 0; ch < c.nchannels; ch++) {
    // 100 * (255 / 128.f) = 199.2 truncates to 199.
    uint8_t expected = c.scaled[size_t(ch)] ? 199 : orig[size_t(ch)];
    EXPECT_EQ(px[size_t(ch)], expected) << "channel " << ch;
  }
}

// With alpha in channel 0 the channels after it are scaled; otherwise the channels before it are.
// So alpha 1 of 4 changes channel 0 and leaves channels 2 and 3 as they were. The alpha channel
// keeps its value in both cases.
INSTANTIATE_TEST_SUITE_P(Rules, PremultiplyChannels,
                         ::testing::Values(AlphaCase{4, 3, {true, true, true, false}},
                                           AlphaCase{3, 0, {false, true, true}},
                                           AlphaCase{4, 1, {true, false, false, false}},
                                           AlphaCase{
                                               6, 2, {true, true, false, false, false, false}}));

TEST(Premultiply, ManyRgbaTexelsGiveEachTexelsOwnBytes) {
  // Every colour byte against every alpha byte, and a count no multiple of
  // four: premultiplied together, each texel as when premultiplied alone.
  const int count = 65536 + 3;
  std::vector<uint8_t> px(size_t(count) * 4);
  for (int i = 0; i < count; i++) {
    uint8_t* t = &px[size_t(i) * 4];
    // Bytes 0 and 3 are the low and high byte of i, so the first 65536 texels hold each pair of
    // colour and alpha. i * 7 and 255 - i also run through all 256 values as the low byte does, so
    // channels 1 and 2 meet each pair too.
    t[0] = uint8_t(i);
    t[1] = uint8_t(i * 7);
    t[2] = uint8_t(255 - i);
    t[3] = uint8_t(i >> 8);
  }
  std::vector<uint8_t> alone = px;
  multalpha(px.data(), count, Ptex::dt_uint8, 4, 3);
  // Mismatches are counted and checked once, so a broken path gives one failure rather than
  // thousands.
  int differing = 0;
  for (int i = 0; i < count; i++) {
    multalpha(&alone[size_t(i) * 4], 1, Ptex::dt_uint8, 4, 3);
    differing += std::memcmp(&px[size_t(i) * 4], &alone[size_t(i) * 4], 4) != 0;
  }
  EXPECT_EQ(differing, 0);
}

TEST(Premultiply, ZeroAlphaIsLeftAloneWhenDividing) {
  uint16_t px[2] = {1234, 0};
  // An alpha of 0 skips the division, so 1234 stays. Multiplying has no such exception and turns
  // it into 0.
  divalpha(px, 1, Ptex::dt_uint16, 2, 1);
  EXPECT_EQ(px[0], 1234);
  multalpha(px, 1, Ptex::dt_uint16, 2, 1);
  EXPECT_EQ(px[0], 0);
}

TEST(Premultiply, FloatAndHalfUseAlphaDirectly) {
  float f[2] = {0.8f, 0.5f};
  multalpha(f, 1, Ptex::dt_float, 2, 1);
  EXPECT_EQ(f[0], 0.8f * 0.5f);
  divalpha(f, 1, Ptex::dt_float, 2, 1);
  // Dividing multiplies by the reciprocal of alpha. The expected value is written with the same
  // operations, because f / 0.5f and f * (1.0f / 0.5f) need not round alike for other alphas.
  EXPECT_EQ(f[0], (0.8f * 0.5f) * (1.0f / 0.5f));
  PtexHalf h[2] = {PtexHalf(0.75f), PtexHalf(0.5f)};
  multalpha(h, 1, Ptex::dt_half, 2, 1);
  EXPECT_EQ(float(h[0]), 0.375f);
}

}  // namespace
