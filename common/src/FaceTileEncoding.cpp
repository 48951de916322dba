#include "quilt/FaceTileEncoding.h"

#include <cmath>
#include <limits>

namespace quilt {

float tileLeftU(uint32_t polygonIndex) { return static_cast<float>(polygonIndex) + kTileInset; }

float tileRightU(float leftU) { return leftU + kTileExtent; }

void faceTileCornerWrites(uint32_t polygonIndex, int cornerCount, CornerWrite out[4]) {
  const float a = tileLeftU(polygonIndex);
  const float b = tileRightU(a);
  out[0] = {0, {a, kTileLowerV}};
  out[1] = {1, {b, kTileLowerV}};
  out[2] = {2, {b, kTileUpperV}};
  out[3] = {cornerCount - 1, {tileLeftU(polygonIndex), kTileUpperV}};
}

namespace {

// Truncation toward zero, defined for every float.
int32_t truncateToFaceId(float u) {
  if (std::isnan(u)) return -1;
  // 2^31 is exactly representable; every float below it in magnitude truncates safely.
  constexpr float kLimit = 2147483648.0f;
  if (u >= kLimit) return std::numeric_limits<int32_t>::max();
  if (u <= -kLimit) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(u);
}

}  // namespace

FaceTileCoord decodeFaceTile(float u, float v) {
  FaceTileCoord c;
  c.faceId = truncateToFaceId(u);
  // Each step is rounded to single precision, in this order.
  float s = u - static_cast<float>(c.faceId);
  s = s * kDecodeScale;
  s = s - kDecodeOffset;
  float t = v * kDecodeScale;
  t = t - kDecodeOffset;
  c.s = s;
  c.t = t;
  return c;
}

}  // namespace quilt
