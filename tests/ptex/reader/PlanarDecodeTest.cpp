/*
 * Checks that decoding planar data straight into interleaved texels gives the same bytes as a
 * plain two-step reference. Each case sends one block of pseudo-random planar bytes both through
 * planesToTexels and through the reference, and the two buffers must match exactly. A separate
 * test with hand-written bytes shows that a set difference flag has no effect on half data.
 */
#include "reader/PlanarDecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct DecodeCase {
  Ptex::DataType dt;
  int nchan;
  int ntexels;
  bool differences;
};

// Straightforward two-pass reference: running sum over all planes, then interleave.
std::vector<uint8_t> reference(const std::vector<uint8_t>& planar, const DecodeCase& c) {
  const int size = Ptex::DataSize(c.dt);
  std::vector<uint8_t> decoded = planar;
  // The sum is not reset at a plane boundary, so the first texel of plane 1 continues from the
  // last of plane 0. It wraps modulo 256: bytes 250, 10 decode to 250, 4.
  if (c.differences && c.dt == Ptex::dt_uint8) {
    uint8_t sum = 0;
    for (auto& b : decoded) b = sum = uint8_t(sum + b);
  } else if (c.differences && c.dt == Ptex::dt_uint16) {
    uint16_t sum = 0;
    for (size_t i = 0; i < decoded.size(); i += 2) {
      uint16_t v;
      memcpy(&v, &decoded[i], 2);
      sum = uint16_t(sum + v);
      memcpy(&decoded[i], &sum, 2);
    }
  }
  std::vector<uint8_t> out(decoded.size());
  // Sample ch * ntexels + t moves to slot t * nchan + ch. With 3 channels and 50 texels, sample 51
  // (channel 1, texel 1) lands in slot 4.
  for (int ch = 0; ch < c.nchan; ch++)
    for (int t = 0; t < c.ntexels; t++)
      memcpy(&out[(size_t(t) * c.nchan + ch) * size], &decoded[(size_t(ch) * c.ntexels + t) * size],
             size);
  return out;
}

class PlanarDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PlanarDecode, MatchesDecodingThenInterleaving) {
  const DecodeCase& c = GetParam();
  std::vector<uint8_t> planar(size_t(c.ntexels) * c.nchan * Ptex::DataSize(c.dt));
  // The fixed seed repeats the same bytes on each run. The top byte of the state is used because
  // the low bits of such a generator repeat after short periods.
  uint32_t state = 7;
  for (auto& b : planar) b = uint8_t((state = state * 1103515245u + 12345u) >> 24);
  std::vector<uint8_t> texels(planar.size());
  Ptex::planesToTexels(planar.data(), c.ntexels, c.dt, c.nchan, c.differences, texels.data());
  EXPECT_EQ(texels, reference(planar, c));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PlanarDecode,
    ::testing::Values(
        // Four uint8 channels take a vector path: sizes below, at and around 16 texels.
        DecodeCase{Ptex::dt_uint8, 4, 1, true}, DecodeCase{Ptex::dt_uint8, 4, 15, true},
        DecodeCase{Ptex::dt_uint8, 4, 16, true}, DecodeCase{Ptex::dt_uint8, 4, 37, true},
        DecodeCase{Ptex::dt_uint8, 4, 4096, true},
        // So do three, which store 2 bytes past each 16 texels.
        DecodeCase{Ptex::dt_uint8, 3, 1, true}, DecodeCase{Ptex::dt_uint8, 3, 16, true},
        DecodeCase{Ptex::dt_uint8, 3, 17, true}, DecodeCase{Ptex::dt_uint8, 3, 64, true},
        DecodeCase{Ptex::dt_uint8, 3, 4096, true}, DecodeCase{Ptex::dt_uint8, 1, 33, true},
        DecodeCase{Ptex::dt_uint8, 4, 64, false}, DecodeCase{Ptex::dt_uint16, 3, 50, true},
        DecodeCase{Ptex::dt_uint16, 4, 64, false},
        // Half and float are never difference coded, even when the block says so.
        DecodeCase{Ptex::dt_half, 2, 40, false}, DecodeCase{Ptex::dt_float, 6, 9, false}));

TEST(PlanarDecodeHalf, DifferenceFlagIsIgnoredForHalf) {
  // Two texels of two halves: plane 0 is bytes 1 to 4, plane 1 is bytes 5 to 8. Byte pairs move
  // whole; a running sum would have changed them.
  std::vector<uint8_t> planar = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> texels(8);
  Ptex::planesToTexels(planar.data(), 2, Ptex::dt_half, 2, true, texels.data());
  EXPECT_EQ(texels, (std::vector<uint8_t>{1, 2, 5, 6, 3, 4, 7, 8}));
}

}  // namespace
