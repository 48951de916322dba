// Triangles ready for rasterising: clipped to the near plane, projected to
// fixed-point pixel coordinates, wound one way, with the per-corner values
// that perspective-correct interpolation needs.
#pragma once

#include <cstdint>

#include "Camera.h"
#include "Rasteriser.h"

namespace quilt {

// Fixed point keeps shared edges exact: both triangles of an edge evaluate
// the same integer edge function at the same integer sample positions.
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixelScale = int64_t(1) << kSubpixelBits;

// A value that is linear in screen space, as u/z, v/z and 1/z are across a
// projected triangle: value(x, y) = atOrigin + perX (x - x0) + perY (y - y0),
// in pixels from the triangle's corner 0.
struct ScreenPlane {
  double atOrigin, perX, perY;
};

struct ScreenTriangle {
  // Fixed-point pixel coordinates, y down; within 2^28 of the origin, so
  // their differences and products fit the edge functions' 64 bits.
  int32_t x[3], y[3];
  float invDepth[3];  // 1 / view depth
  // For perspective-correct UVs: uv = (u/z, v/z) / (1/z) at any sample.
  ScreenPlane uOverDepth, vOverDepth, overDepth;
  int64_t area2;  // twice the signed area, always > 0
  // Edge k runs from corner k+1 to corner k+2; a sample exactly on it counts
  // as inside only when the edge is owned (bias 0, else -1), so a sample on an
  // edge shared by two triangles goes to exactly one of them.
  int8_t edgeBias[3];
  int minX, minY, maxX, maxY;  // covered pixel range, inclusive, within the image
  // Unit normal in view space, as plain floats: a buffer of triangles then
  // needs no clearing before the threads that set them up fill it.
  float normal[3];
  int source;  // index of the input triangle
};

// Edge function k at a fixed-point position: area2 times the barycentric
// weight of corner k.
inline int64_t edgeFunction(const ScreenTriangle& t, int k, int64_t px, int64_t py) {
  const int a = (k + 1) % 3, b = (k + 2) % 3;
  return (int64_t(t.x[b]) - t.x[a]) * (py - t.y[a]) - (int64_t(t.y[b]) - t.y[a]) * (px - t.x[a]);
}

// The UV at a fixed-point sample position, interpolated perspective-correctly.
inline Vec2 uvAt(const ScreenTriangle& t, int64_t sx, int64_t sy) {
  const double dx = double(sx - t.x[0]) / double(kSubpixelScale);
  const double dy = double(sy - t.y[0]) / double(kSubpixelScale);
  auto at = [dx, dy](const ScreenPlane& p) { return p.atOrigin + p.perX * dx + p.perY * dy; };
  const double depth = 1.0 / at(t.overDepth);
  return {float(at(t.uOverDepth) * depth), float(at(t.vOverDepth) * depth)};
}

// Writes the screen triangles (none, one or two) of one input triangle to
// out[0], out[1]; returns how many.
int setUpTriangle(const PreviewTriangle& triangle, int source, const Camera& camera,
                  ScreenTriangle out[2]);

}  // namespace quilt
