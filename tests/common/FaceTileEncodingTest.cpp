#include "quilt/FaceTileEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace quilt {
namespace {

struct DecodeCase {
  float u, v;
  int32_t faceId;
  float s, t;
  float tolerance;  // 0 means the result must be exact
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesFaceAndLocalCoordinates) {
  const DecodeCase& c = GetParam();
  const FaceTileCoord got = decodeFaceTile(c.u, c.v);
  EXPECT_EQ(got.faceId, c.faceId);
  if (c.tolerance == 0.0f) {
    EXPECT_EQ(got.s, c.s);
    EXPECT_EQ(got.t, c.t);
  } else {
    EXPECT_NEAR(got.s, c.s, c.tolerance);
    EXPECT_NEAR(got.t, c.t, c.tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FaceTileEncoding, DecodeTable,
    ::testing::Values(
        // The tile centre comes back as the face centre.
        DecodeCase{3.5f, 0.5f, 3, 0.5f, 0.5f, 1e-6f},
        // The written corners of polygon 7 land on [0.005, 0.995], not on [0, 1]:
        // the reader's 1.1 / 0.05 are not the writer's inverse.
        DecodeCase{7.05f, 0.05f, 7, 0.005f, 0.005f, 1e-5f},
        DecodeCase{7.95f, 0.05f, 7, 0.995f, 0.005f, 1e-5f},
        DecodeCase{7.95f, 0.95f, 7, 0.995f, 0.995f, 1e-5f},
        DecodeCase{7.05f, 0.95f, 7, 0.005f, 0.995f, 1e-5f},
        // A seam at an integer u belongs to the tile to its right, at s = -0.05.
        DecodeCase{4.0f, 0.5f, 4, -0.05f, 0.5f, 0.0f},
        // Truncation toward zero: (-1, 0) is face 0 with a negative s.
        DecodeCase{-0.5f, 0.5f, 0, -0.6f, 0.5f, 1e-6f},
        DecodeCase{-1.5f, 0.5f, -1, -0.6f, 0.5f, 1e-6f},
        // v is not wrapped.
        DecodeCase{0.5f, 1.5f, 0, 0.5f, 1.6f, 1e-6f},
        DecodeCase{0.5f, -0.5f, 0, 0.5f, -0.6f, 1e-6f}));

TEST(FaceTileEncoding, CornerWritesForQuadRunCounterClockwise) {
  CornerWrite w[4];
  faceTileCornerWrites(7, 4, w);
  const int corners[4] = {0, 1, 2, 3};
  const TileUV uvs[4] = {{7.05f, 0.05f}, {7.95f, 0.05f}, {7.95f, 0.95f}, {7.05f, 0.95f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w[i].corner, corners[i]) << i;
    EXPECT_FLOAT_EQ(w[i].uv.u, uvs[i].u) << i;
    EXPECT_FLOAT_EQ(w[i].uv.v, uvs[i].v) << i;
  }
}

TEST(FaceTileEncoding, TriangleLastWriteReplacesCornerTwo) {
  CornerWrite w[4];
  faceTileCornerWrites(2, 3, w);
  EXPECT_EQ(w[2].corner, 2);
  EXPECT_EQ(w[3].corner, 2);
  // What stays on corner 2 is the upper-left corner of the tile.
  EXPECT_EQ(w[3].uv.u, w[0].uv.u);
  EXPECT_EQ(w[3].uv.v, kTileUpperV);
}

TEST(FaceTileEncoding, WrittenCornersDecodeToTheirPolygon) {
  for (uint32_t polygon : {0u, 1u, 99u, 4095u, 65535u}) {
    CornerWrite w[4];
    faceTileCornerWrites(polygon, 4, w);
    for (const CornerWrite& c : w) {
      const FaceTileCoord d = decodeFaceTile(c.uv.u, c.uv.v);
      EXPECT_EQ(d.faceId, static_cast<int32_t>(polygon));
      EXPECT_GT(d.s, 0.0f);
      EXPECT_LT(d.s, 1.0f);
    }
  }
}

TEST(FaceTileEncoding, PrecisionFallsWithTheFaceIndex) {
  CornerWrite w[4];
  faceTileCornerWrites(100000, 4, w);
  EXPECT_NEAR(decodeFaceTile(w[0].uv.u, w[0].uv.v).s, 0.0016f, 2e-4f);
  EXPECT_NEAR(decodeFaceTile(w[1].uv.u, w[1].uv.v).s, 0.9898f, 2e-4f);

  // From 2^20 on the 0.05 inset rounds away: the left corners sit on the seam.
  faceTileCornerWrites(1u << 20, 4, w);
  EXPECT_EQ(w[0].uv.u, static_cast<float>(1u << 20));
  const FaceTileCoord d = decodeFaceTile(w[0].uv.u, w[0].uv.v);
  EXPECT_EQ(d.faceId, 1 << 20);
  EXPECT_EQ(d.s, -0.05f);
}

TEST(FaceTileEncoding, UnrepresentableFaceIdsMapToIdsNoTextureHas) {
  EXPECT_EQ(decodeFaceTile(std::numeric_limits<float>::quiet_NaN(), 0.5f).faceId, -1);
  EXPECT_EQ(decodeFaceTile(1e20f, 0.5f).faceId, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(decodeFaceTile(-1e20f, 0.5f).faceId, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(decodeFaceTile(std::numeric_limits<float>::infinity(), 0.5f).faceId,
            std::numeric_limits<int32_t>::max());
  // The largest float below 2^31 still truncates normally.
  EXPECT_EQ(decodeFaceTile(2147483520.0f, 0.5f).faceId, 2147483520);
}

}  // namespace
}  // namespace quilt
