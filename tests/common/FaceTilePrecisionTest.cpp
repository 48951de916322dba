/*
 * Checks how many u positions a float leaves within a tile as the face index grows, at which faces
 * decoding starts to suffer, and the warning built from those limits. Two helpers send written
 * corners through the real decoder, so the thresholds are compared with the encoding itself. Face
 * ids count from 0, so a mesh of n polygons ends at face n - 1.
 */
#include "quilt/FaceTilePrecision.h"

#include "quilt/FaceTileEncoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quilt {
namespace {

// A float has 23 fraction bits, so a tile in [2^k, 2^(k+1)) gets 2^(23-k) positions: 200000 lies
// above 2^17 and gets 2^6 = 64. Face 0 is given the same count as face 1, and from 2^23 on the
// count stays at 1.
TEST(FaceTilePrecision, DistinctUPositionsHalveAtEveryPowerOfTwo) {
  const struct {
    uint32_t faceId;
    uint32_t positions;
  } cases[] = {{0, 8388608}, {1, 8388608}, {2, 4194304},  {32767, 512},   {32768, 256},
               {65535, 256}, {65536, 128}, {200000, 64},  {600000, 16},   {2097152, 4},
               {8388607, 2}, {8388608, 1}, {16777217, 1}, {UINT32_MAX, 1}};
  for (const auto& c : cases) EXPECT_EQ(tileUPositions(c.faceId), c.positions) << c.faceId;
}

// Whether the written corners of a quad's tile decode within [0, 1] of it, and
// to the face itself, worked out here corner by corner.
bool cornersStayInside(uint32_t faceId) {
  CornerWrite writes[4];
  faceTileCornerWrites(faceId, 4, writes);
  for (const CornerWrite& w : writes) {
    const FaceTileCoord c = decodeFaceTile(w.uv.u, w.uv.v);
    // Looks at s alone; whether the face number survives is the next helper's question.
    if (c.s < 0.0f || c.s > 1.0f) return false;
  }
  return true;
}

bool cornersStayInTheirFace(uint32_t faceId) {
  CornerWrite writes[4];
  faceTileCornerWrites(faceId, 4, writes);
  for (const CornerWrite& w : writes)
    if (decodeFaceTile(w.uv.u, w.uv.v).faceId != static_cast<int32_t>(faceId)) return false;
  return true;
}

// 262144 is in both later lists: a corner leaves [0, 1] there but still decodes to its own face.
// At 2097152 = 2^21, u moves in steps of 0.25, so a right corner at 0.95 rounds to 1.0, which is
// the next tile.
TEST(FaceTilePrecision, ThresholdsFallWhereTheEncodingChanges) {
  EXPECT_EQ(firstCoarseTile(), 65536u);
  EXPECT_EQ(firstTileDecodedOutsideItsFace(), 262144u);
  EXPECT_EQ(firstTileDecodedToAnotherFace(), 2097152u);
  for (uint32_t id : {0u, 7u, 100000u, 262143u}) EXPECT_TRUE(cornersStayInside(id)) << id;
  for (uint32_t id : {262144u, 300001u, 1048576u}) EXPECT_FALSE(cornersStayInside(id)) << id;
  for (uint32_t id : {262144u, 2097151u}) EXPECT_TRUE(cornersStayInTheirFace(id)) << id;
  for (uint32_t id : {2097152u, 3000001u}) EXPECT_FALSE(cornersStayInTheirFace(id)) << id;
}

// With no warning, the result shows the buffer as well, so "none: untouched" proves that nothing
// was written to it.
std::string warningFor(uint32_t polygons) {
  char text[512] = "untouched";
  if (!formatCoarseTileWarning(polygons, text, sizeof text)) return "none: " + std::string(text);
  return text;
}

TEST(FaceTilePrecision, WarningSaysHowManyPolygonsLieInCoarseTiles) {
  EXPECT_EQ(warningFor(0), "none: untouched");
  EXPECT_EQ(warningFor(65536), "none: untouched");
  // The count is the polygons less 65536, here 1, and the positions quoted are those of the last
  // polygon. Once that polygon reaches 262144 a clause about corners is added, and from 2097152
  // the one about the next face takes its place.
  EXPECT_EQ(warningFor(65537),
            "1 of 65537 polygons lie past UV tile 65535, where single-precision UVs hold fewer "
            "than 256 distinct u positions per tile (128 at polygon 65536): their textures lose "
            "detail across u.");
  EXPECT_EQ(warningFor(200001),
            "134465 of 200001 polygons lie past UV tile 65535, where single-precision UVs hold "
            "fewer than 256 distinct u positions per tile (64 at polygon 200000): their textures "
            "lose detail across u.");
  EXPECT_EQ(warningFor(300000),
            "234464 of 300000 polygons lie past UV tile 65535, where single-precision UVs hold "
            "fewer than 256 distinct u positions per tile (32 at polygon 299999): their textures "
            "lose detail across u; from polygon 262144 on, tile corners decode outside their "
            "face.");
  EXPECT_EQ(warningFor(3000000),
            "2934464 of 3000000 polygons lie past UV tile 65535, where single-precision UVs hold "
            "fewer than 256 distinct u positions per tile (4 at polygon 2999999): their textures "
            "lose detail across u; from polygon 2097152 on, tile corners decode to the next "
            "face.");
}

// 70000 - 65536 = 4464. Sixteen bytes keep 15 characters and the terminating zero, and a cut
// warning still returns true.
TEST(FaceTilePrecision, WarningIsCutToTheBuffer) {
  char text[16];
  ASSERT_TRUE(formatCoarseTileWarning(70000, text, sizeof text));
  EXPECT_STREQ(text, "4464 of 70000 p");
}

}  // namespace
}  // namespace quilt
