// Half <-> float conversion: exact decoding of every half, and the rounding
// rules of encoding (half-way up in magnitude, -0 to +0, denormals, overflow,
// inf and NaN) that files and reductions depend on.

#include "PtexHalf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds a float from its raw bits, which is how the cases below get NaNs with a chosen payload.
float fromBits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

uint32_t bitsOf(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

TEST(HalfToFloat, EveryFiniteHalfDecodesToItsExactValue) {
  for (uint32_t h = 0; h < 65536; h++) {
    uint32_t e = (h >> 10) & 0x1f, m = h & 0x3ff;
    // Exponent 31 holds the infinities and NaNs, which have no finite value to compare with.
    if (e == 31) continue;
    // A normal half is (1024 + m) * 2^(e - 25), a denormal is m * 2^-24. For 0x3c00, e = 15 and m
    // = 0 give 1024 * 2^-10 = 1. Double holds each of these values exactly, so testing for
    // equality is sound.
    double magnitude = e ? std::ldexp(double(1024 + m), int(e) - 25) : std::ldexp(double(m), -24);
    double expected = (h & 0x8000) ? -magnitude : magnitude;
    ASSERT_EQ(double(PtexHalf::toFloat(uint16_t(h))), expected) << "half 0x" << std::hex << h;
    // Compared as bits, so +0 and -0 count as different, which the value comparison above cannot
    // see.
    ASSERT_EQ(bitsOf(PtexHalf::toFloat(uint16_t(h))), PtexHalf::h2fTable[h]);
  }
}

TEST(HalfToFloat, InfinitiesAndNaNsKeepTheirBits) {
  EXPECT_EQ(PtexHalf::toFloat(0x7c00), std::numeric_limits<float>::infinity());
  EXPECT_EQ(PtexHalf::toFloat(0xfc00), -std::numeric_limits<float>::infinity());
  // The ten mantissa bits move up by 13 under an exponent of all ones: 0x200 becomes 0x400000
  // here, and 0x001 becomes 0x2000 in the next check.
  EXPECT_EQ(bitsOf(PtexHalf::toFloat(0x7e00)), 0x7fc00000u);
  EXPECT_EQ(bitsOf(PtexHalf::toFloat(0xfc01)), 0xff802000u);
}

TEST(HalfFromFloat, EveryHalfSurvivesARoundTripExceptNegativeZero) {
  for (uint32_t h = 0; h < 65536; h++) {
    // The loop also covers infinities and NaNs. Their payload bits must come back too, since
    // encoded bits are compared rather than float values.
    uint16_t expected = h == 0x8000 ? 0 : uint16_t(h);
    ASSERT_EQ(PtexHalf::fromFloat(PtexHalf::toFloat(uint16_t(h))), expected)
        << "half 0x" << std::hex << h;
  }
}

struct FloatToHalfCase {
  const char* what;
  float value;
  uint16_t bits;
};

class HalfFromFloatCases : public ::testing::TestWithParam<FloatToHalfCase> {};

TEST_P(HalfFromFloatCases, RoundsAsFilesExpect) {
  const FloatToHalfCase& c = GetParam();
  EXPECT_EQ(PtexHalf::fromFloat(c.value), c.bits) << c.what;
  EXPECT_EQ(PtexHalf(c.value).bits, c.bits) << c.what;
  // Through double a signalling NaN may come back quiet, so NaNs are left out.
  if (!std::isnan(c.value)) {
    // Widening a float to double is exact, so the double constructor has to end at the same bits.
    EXPECT_EQ(PtexHalf(double(c.value)).bits, c.bits) << c.what;
  }
}

const float inf = std::numeric_limits<float>::infinity();

// Near 1.0 halves lie 2^-10 apart, so 1 + 2^-11 is a tie and goes up to 0x3c01. Past 65504 the
// next step would be 65536, so 65520 is the tie and carries into 0x7c00, infinity, while 65519
// stays at 0x7bff. A NaN keeps its top ten mantissa bits; 0x7f800001 has none of them set and so
// turns into infinity.
INSTANTIATE_TEST_SUITE_P(
    Cases, HalfFromFloatCases,
    ::testing::Values(
        FloatToHalfCase{"zero", 0.0f, 0x0000},
        FloatToHalfCase{"negative zero becomes positive", -0.0f, 0x0000},
        FloatToHalfCase{"one", 1.0f, 0x3c00}, FloatToHalfCase{"minus two", -2.0f, 0xc000},
        FloatToHalfCase{"half-way rounds up, not to even", 1.0f + 0x1p-11f, 0x3c01},
        FloatToHalfCase{"half-way above an odd mantissa", 1.0f + 0x3p-11f, 0x3c02},
        FloatToHalfCase{"just under half-way rounds down", 1.0f + 0x1p-11f - 0x1p-23f, 0x3c00},
        FloatToHalfCase{"negative half-way rounds away from zero", -(1.0f + 0x1p-11f), 0xbc01},
        FloatToHalfCase{"mantissa carry bumps the exponent", 1.0f - 0x1p-12f, 0x3c00},
        FloatToHalfCase{"largest half", 65504.0f, 0x7bff},
        FloatToHalfCase{"below the overflow half-way point", 65519.0f, 0x7bff},
        FloatToHalfCase{"carry out of the top exponent", 65520.0f, 0x7c00},
        FloatToHalfCase{"overflow", 1e5f, 0x7c00},
        FloatToHalfCase{"negative overflow", -7e4f, 0xfc00},
        FloatToHalfCase{"infinity", inf, 0x7c00},
        FloatToHalfCase{"negative infinity", -inf, 0xfc00},
        FloatToHalfCase{"quiet NaN", fromBits(0x7fc00000), 0x7e00},
        FloatToHalfCase{"negative NaN", fromBits(0xffc00000), 0xfe00},
        FloatToHalfCase{"NaN with only low mantissa bits becomes infinity", fromBits(0x7f800001),
                        0x7c00},
        FloatToHalfCase{"smallest denormal", 0x1p-24f, 0x0001},
        FloatToHalfCase{"half the smallest denormal rounds up", 0x1p-25f, 0x0001},
        FloatToHalfCase{"below half the smallest denormal", 0x1p-25f - 0x1p-40f, 0x0000},
        FloatToHalfCase{"negative tiny value keeps the sign", -1e-10f, 0x8000},
        FloatToHalfCase{"negative denormal", -0x3p-24f, 0x8003},
        FloatToHalfCase{"largest denormal rounding into the smallest normal", 0x1p-14f - 0x1p-25f,
                        0x0400},
        FloatToHalfCase{"smallest normal", 0x1p-14f, 0x0400}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(HalfTables, ExponentTableCoversExactlyTheNormalRange) {
  for (int i = 0; i < 512; i++) {
    // The index is a float's top nine bits, sign in bit 8 and exponent below. The biases 127 and
    // 15 differ by 112, so exponent 127 becomes 15 and entry 127 is 15 << 10 = 0x3c00. Exponents
    // outside 113 to 142 have no normal half and hold 0.
    int e = i & 0xff;
    uint16_t expected =
        (e >= 113 && e <= 142) ? uint16_t(((i & 0x100) << 7) | ((e - 112) << 10)) : 0;
    ASSERT_EQ(PtexHalf::f2hTable[i], expected) << "entry " << i;
  }
}

TEST(HalfValue, ConvertsImplicitlyAndAssignsFromFloat) {
  static_assert(sizeof(PtexHalf) == 2, "a half is stored in two bytes");
  PtexHalf h;
  h = 0.5f;
  // 0.5 is 2^-1, so its half exponent is 14, and 14 << 10 is 0x3800.
  EXPECT_EQ(h.bits, 0x3800);
  float sum = h + h;  // arithmetic happens in float
  EXPECT_EQ(sum, 1.0f);
}

}  // namespace
