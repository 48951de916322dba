// Texel helpers: difference coding, planar <-> interleaved copies, constancy,
// fills, blends, reduction order and the small bit helpers.

#include "PtexUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

namespace U = Ptex::PtexUtils;

TEST(DifferenceCoding, Uint8RunsOnePreviousValueOverTheWholeBlockModulo256) {
  std::vector<uint8_t> data = {10, 5, 250, 250, 3};
  // Each byte becomes its difference from the one before, the first from 0: 5 - 10 wraps to 251,
  // 250 - 5 = 245, 250 - 250 = 0, and 3 - 250 wraps to 9.
  U::encodeDifference(data.data(), int(data.size()), Ptex::dt_uint8);
  EXPECT_EQ(data, (std::vector<uint8_t>{10, 251, 245, 0, 9}));
  U::decodeDifference(data.data(), int(data.size()), Ptex::dt_uint8);
  EXPECT_EQ(data, (std::vector<uint8_t>{10, 5, 250, 250, 3}));
}

TEST(DifferenceCoding, Uint16WorksOnSixteenBitValues) {
  std::vector<uint16_t> data = {1000, 999, 65535, 0};
  // The size is in bytes, hence the * 2. 999 - 1000 wraps to 65535, 65535 - 999 = 64536, and 0 -
  // 65535 wraps to 1.
  U::encodeDifference(data.data(), int(data.size() * 2), Ptex::dt_uint16);
  EXPECT_EQ(data, (std::vector<uint16_t>{1000, 65535, 64536, 1}));
  U::decodeDifference(data.data(), int(data.size() * 2), Ptex::dt_uint16);
  EXPECT_EQ(data, (std::vector<uint16_t>{1000, 999, 65535, 0}));
}

TEST(DifferenceCoding, LeavesHalfAndFloatUntouched) {
  float f[2] = {1.5f, -2.0f};
  U::encodeDifference(f, 8, Ptex::dt_float);
  // The second value is the one to check: the first is coded against 0 and would look unchanged
  // even if coding had run.
  EXPECT_EQ(f[1], -2.0f);
  uint16_t h[2] = {0x3c00, 0x4000};
  U::encodeDifference(h, 4, Ptex::dt_half);
  EXPECT_EQ(h[1], 0x4000);
}

TEST(Interleave, PlanesAndInterleavedRowsConvertBothWaysWithStrides) {
  // 3x2 texels, 2 uint16 channels; interleaved rows padded to 16 bytes.
  const int ures = 3, vres = 2, nchan = 2, istride = 16;
  // The stride of 16 bytes is 8 values, of which 3 texels of 2 channels use 6. The last two of
  // each row stay 0xffff as padding.
  std::vector<uint16_t> interleaved(size_t(istride / 2 * vres), 0xffff);
  for (int v = 0; v < vres; v++)
    for (int u = 0; u < ures; u++)
      for (int c = 0; c < nchan; c++)
        interleaved[size_t(v * 8 + u * 2 + c)] = uint16_t(100 * c + 10 * v + u);

  std::vector<uint16_t> planes(size_t(ures * vres * nchan));
  // Strides are in bytes on both sides. All rows of channel 0 come out before those of channel 1,
  // and each value names its origin: 112 is channel 1, row 1, column 2.
  U::deinterleave(interleaved.data(), istride, ures, vres, planes.data(), ures * 2, Ptex::dt_uint16,
                  nchan);
  EXPECT_EQ(planes, (std::vector<uint16_t>{0, 1, 2, 10, 11, 12, 100, 101, 102, 110, 111, 112}));

  // Starts out as 0xffff like the source did, so comparing whole buffers also covers the padding.
  std::vector<uint16_t> back(interleaved.size(), 0xffff);
  U::interleave(planes.data(), ures * 2, ures, vres, back.data(), istride, Ptex::dt_uint16, nchan);
  EXPECT_EQ(back, interleaved) << "padding stays untouched";
}

TEST(IsConstant, ComparesBytesOfEveryTexel) {
  float same[4] = {1, 1, 1, 1};
  // The last argument is the texel size in bytes. No data type is passed, which is why the
  // comparison can only be bitwise.
  EXPECT_TRUE(U::isConstant(same, 8, 2, 2, 4));
  float signedZeros[4] = {0.0f, 0.0f, 0.0f, -0.0f};
  EXPECT_FALSE(U::isConstant(signedZeros, 8, 2, 2, 4)) << "+0 and -0 differ bitwise";
  uint8_t lastRow[6] = {7, 7, 7, 7, 7, 8};
  // The odd byte is the very last one, so the scan has to reach the end of the third row.
  EXPECT_FALSE(U::isConstant(lastRow, 2, 2, 3, 1));
  uint8_t padded[6] = {7, 7, 99, 7, 7, 99};  // third byte of each row is padding
  EXPECT_TRUE(U::isConstant(padded, 3, 2, 2, 1));
}

TEST(Fill, ReplicatesOnePixelOverTheRowsOfAStride) {
  uint8_t pixel[2] = {1, 2};
  std::vector<uint8_t> dst(3 * 5, 0);
  // Two pixels of 2 bytes use 4 of the 5 bytes in a row: offset 3 is the second pixel's last byte,
  // offset 4 is padding.
  U::fill(pixel, dst.data(), 5, 2, 3, 2);
  for (int v = 0; v < 3; v++) {
    EXPECT_EQ(dst[size_t(v * 5 + 0)], 1);
    EXPECT_EQ(dst[size_t(v * 5 + 3)], 2);
    EXPECT_EQ(dst[size_t(v * 5 + 4)], 0) << "row padding untouched";
  }
  std::vector<uint8_t> one(4, 0);
  // Three rows are asked for, but the buffer has room for one, so a second row placed further on
  // would overrun it.
  U::fill(pixel, one.data(), 0, 2, 3, 2);
  EXPECT_EQ(one, (std::vector<uint8_t>{1, 2, 1, 2})) << "stride 0 fills a single row";
}

TEST(Copy, CopiesRowsBetweenStrides) {
  uint8_t src[6] = {1, 2, 0, 3, 4, 0};
  uint8_t dst[4] = {};
  U::copy(src, 3, dst, 2, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Blend, AddsWeightedSourceAndCanWalkTheDestinationBackwards) {
  uint8_t src[4] = {100, 10, 200, 20};  // two pixels, two channels
  uint8_t dst[4] = {1, 1, 2, 2};
  // The weighted source is added to what is there: 1 + 0.5 * 100 = 51 and 2 + 0.5 * 20 = 12.
  U::blend(src, 0.5f, dst, false, 2, Ptex::dt_uint8, 2);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{51, 6, 102, 12}));
  uint8_t flipped[4] = {0, 0, 0, 0};
  // Pixels are reversed, but the channels within a pixel are not: {100, 10} ends up last, still in
  // that order.
  U::blend(src, 1.0f, flipped, true, 2, Ptex::dt_uint8, 2);
  EXPECT_EQ(std::vector<uint8_t>(flipped, flipped + 4), (std::vector<uint8_t>{200, 20, 100, 10}));
}

struct RfaceCase {
  const char* what;
  std::vector<std::pair<Ptex::Res, bool>> faces;  // res, constant
  std::vector<uint32_t> order;                    // face ids in reduction order
};

class ReductionOrder : public ::testing::TestWithParam<RfaceCase> {};

TEST_P(ReductionOrder, SortsBySmallerSideDescendingAndKeepsTies) {
  const RfaceCase& c = GetParam();
  std::vector<Ptex::FaceInfo> faces;
  for (auto [res, constant] : c.faces) {
    Ptex::FaceInfo f(res);
    if (constant) f.flags = Ptex::FaceInfo::flag_constant;
    faces.push_back(f);
  }
  std::vector<uint32_t> rfaceids(faces.size()), faceids(faces.size());
  U::genRfaceids(faces.data(), int(faces.size()), rfaceids.data(), faceids.data());
  EXPECT_EQ(faceids, c.order) << c.what;
  // The two arrays are inverse permutations: faceids gives the face at a rank, rfaceids the rank
  // of a face.
  for (size_t r = 0; r < faceids.size(); r++) EXPECT_EQ(rfaceids[faceids[r]], r);
}

// Res holds log2 sizes. In the first case the smaller sides are 2, 4 and 3, so the order is 1, 2,
// 0. In the last, face 0 is constant and counts as 1; it ties with face 2 and goes first for its
// lower id, after face 3 with 2 and before face 1 with 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReductionOrder,
    ::testing::Values(RfaceCase{"smaller side decides",
                                {{{2, 8}, false}, {{5, 4}, false}, {{3, 3}, false}},
                                {1, 2, 0}},
                      RfaceCase{"ties keep face order",
                                {{{4, 4}, false}, {{6, 4}, false}, {{4, 9}, false}},
                                {0, 1, 2}},
                      RfaceCase{"constant faces count as 1, whatever their res",
                                {{{8, 8}, true}, {{0, 0}, false}, {{1, 1}, false}, {{2, 2}, false}},
                                {3, 0, 2, 1}}));

TEST(BitHelpers, LogsPowersAndCounts) {
  EXPECT_TRUE(U::isPowerOfTwo(64));
  EXPECT_FALSE(U::isPowerOfTwo(96));
  EXPECT_EQ(U::ones(0xf0f0u), 8u);
  EXPECT_EQ(U::floor_log2(1), 0u);
  EXPECT_EQ(U::floor_log2(1023), 9u);
  EXPECT_EQ(U::floor_log2(1024), 10u);
  EXPECT_EQ(U::ceil_log2(1024), 10u);
  EXPECT_EQ(U::ceil_log2(1025), 11u);
  EXPECT_EQ(U::reciprocalPow2(3), 0.125f);
  EXPECT_EQ(U::reciprocalPow2(-2), 4.0f);
  EXPECT_EQ(U::calcResFromWidth(0.125f), 3);
  // The result is rounded up: a width of 0.2 needs 5 texels, 2^2 = 4 are too few, so it is 3.
  EXPECT_EQ(U::calcResFromWidth(0.2f), 3);
  EXPECT_EQ(U::abs(-0.0f), 0.0f);
  // -0.0f == 0.0f holds, so the equality above would pass even if the sign were kept.
  EXPECT_FALSE(std::signbit(U::abs(-0.0f)));
  EXPECT_EQ(U::clamp(5, 0, 3), 3);
}

TEST(BitHelpers, SmoothstepsMeetTheirEnds) {
  // The value comes first, then the two ends. -1 lies below the lower end and is clamped to 0.
  EXPECT_EQ(U::smoothstep(-1.0f, 0.0f, 2.0f), 0.0f);
  EXPECT_EQ(U::smoothstep(1.0f, 0.0f, 2.0f), 0.5f);
  EXPECT_EQ(U::smoothstep(2.0f, 0.0f, 2.0f), 1.0f);
  EXPECT_EQ(U::qsmoothstep(1.0f, 0.0f, 2.0f), 0.5f);
  EXPECT_EQ(U::qsmoothstep(2.0f, 0.0f, 2.0f), 1.0f);
}

TEST(ApplyConst, AccumulatesWeightedValuesForEveryChannelCount) {
  for (int nchan = 1; nchan <= 6; nchan++) {
    std::vector<uint16_t> value(static_cast<size_t>(nchan));
    for (int c = 0; c < nchan; c++) value[size_t(c)] = uint16_t(10 * (c + 1));
    std::vector<float> acc(size_t(nchan), 1.0f);
    U::applyConst(0.5f, acc.data(), value.data(), Ptex::dt_uint16, nchan);
    // Starting from 1 shows that results are added rather than stored. Channel 2 holds 30, giving
    // 1 + 0.5 * 30 = 16, so uint16 values are used as they are, without scaling by 65535.
    for (int c = 0; c < nchan; c++) EXPECT_EQ(acc[size_t(c)], 1.0f + 5.0f * float(c + 1)) << nchan;
  }
}

}  // namespace
