// The filters' inline sum of packed uint8 RGBA rows gives, bit for bit, the
// ordered products and sums of the general texel accumulation, for every row
// length it takes (one to four texels, read in one or two loads) and at texels
// ending exactly at the end of the image.

#include "filter/TexelAccumulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#if defined(__SSE2__)
namespace {

using namespace Ptex::Filtering;

// The general order: each row summed from its first product, rows added in turn.
void scalarSum(float* d, const uint8_t* data, int rowTexels, int u, int v, const float* ku, int nu,
               const float* kv, int nv) {
  for (int b = 0; b < nv; b++) {
    const uint8_t* p = data + (size_t(v + b) * size_t(rowTexels) + size_t(u)) * 4;
    for (int c = 0; c < 4; c++) {
      float row = float(p[c]) * ku[0];
      for (int a = 1; a < nu; a++) row += float(p[4 * a + c]) * ku[a];
      d[c] += row * kv[b];
    }
  }
}

template <int NU>
void expectSameBits(const std::vector<uint8_t>& image, int rowTexels, int u, int v, int nv) {
  const float ku[4] = {0.3f, 0.7f, 1.0f / 3.0f, 0.11f};
  const float kv[4] = {0.25f, 0.6f, 0.9f, 1.0f / 7.0f};
  float want[4] = {0.5f, 0.0f, 2.0f, 1.0f}, got[4];
  std::memcpy(got, want, sizeof got);
  scalarSum(want, image.data(), rowTexels, u, v, ku, NU, kv, nv);
  // The run-time dispatch, as the accumulation calls it.
  accumulatePackedRgba8(got, image.data(), rowTexels, u, v, ku, NU, kv, nv);
  EXPECT_EQ(std::memcmp(want, got, sizeof want), 0)
      << NU << "x" << nv << " at (" << u << ", " << v << "): " << got[0] << " " << got[1] << " "
      << got[2] << " " << got[3] << " against " << want[0] << " " << want[1] << " " << want[2]
      << " " << want[3];
}

TEST(PackedRgba8Sum, GivesTheGeneralSumsBitsForEveryRowLength) {
  const int rowTexels = 8, rows = 8;
  // Exactly the image, so a row read past its last texel would be caught by the sanitizers.
  std::vector<uint8_t> image(size_t(rowTexels * rows * 4));
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t((i * 97 + 13) % 256);

  for (int nv = 1; nv <= 4; nv++)
    for (int v : {0, rows - nv})
      for (int pick = 0; pick < 2; pick++) {
        // At the image's start and against its end.
        expectSameBits<1>(image, rowTexels, pick ? rowTexels - 1 : 0, v, nv);
        expectSameBits<2>(image, rowTexels, pick ? rowTexels - 2 : 0, v, nv);
        expectSameBits<3>(image, rowTexels, pick ? rowTexels - 3 : 0, v, nv);
        expectSameBits<4>(image, rowTexels, pick ? rowTexels - 4 : 0, v, nv);
      }
}

}  // namespace
#endif
