#include "TexturePattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quilt {

namespace {

TexelColour mix(TexelColour a, TexelColour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// A well-mixed 32-bit hash of a lattice point.
uint32_t hashLattice(int x, int y, int z) {
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ uint32_t(z) * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// Dot product of the offset with one of the twelve cube-edge directions.
float gradientDot(uint32_t hash, float x, float y, float z) {
  switch (hash % 12) {
    case 0:
      return x + y;
    case 1:
      return -x + y;
    case 2:
      return x - y;
    case 3:
      return -x - y;
    case 4:
      return x + z;
    case 5:
      return -x + z;
    case 6:
      return x - z;
    case 7:
      return -x - z;
    case 8:
      return y + z;
    case 9:
      return -y + z;
    case 10:
      return y - z;
    default:
      return -y - z;
  }
}

// The lattice cell of a floored coordinate as an integer that cannot
// overflow: beyond 2^24 a float has no fraction left, so such coordinates, and
// NaN, fold into cell 0 rather than into an out-of-range conversion.
int latticeCell(float floored) { return std::fabs(floored) < 16777216.0f ? int(floored) : 0; }

// Quintic fade: the noise is smooth to the second derivative across cells.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Gradient noise, about [-1, 1].
float gradientNoise(Vec3 p) {
  const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
  const int x = latticeCell(fx), y = latticeCell(fy), z = latticeCell(fz);
  const float dx = p.x - fx, dy = p.y - fy, dz = p.z - fz;
  float corner[8];
  for (int i = 0; i < 8; ++i) {
    const int cx = i & 1, cy = (i >> 1) & 1, cz = (i >> 2) & 1;
    corner[i] = gradientDot(hashLattice(x + cx, y + cy, z + cz), dx - cx, dy - cy, dz - cz);
  }
  const float u = fade(dx), v = fade(dy), w = fade(dz);
  const float x00 = lerp(corner[0], corner[1], u), x10 = lerp(corner[2], corner[3], u);
  const float x01 = lerp(corner[4], corner[5], u), x11 = lerp(corner[6], corner[7], u);
  return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

float clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

}  // namespace

TexelColour checkerPattern(Vec3 p) {
  static const TexelColour kLight{0.92f, 0.86f, 0.72f, 1};
  static const TexelColour kDark{0.16f, 0.30f, 0.52f, 1};
  const int sum =
      latticeCell(std::floor(p.x)) + latticeCell(std::floor(p.y)) + latticeCell(std::floor(p.z));
  return (sum & 1) ? kDark : kLight;
}

float smoothNoise(Vec3 p) {
  const float n = gradientNoise(p) + 0.5f * gradientNoise(p * 2.0f + Vec3{17.3f, 5.1f, 9.7f});
  return clamp01(0.5f + 0.5f * n);
}

TexelColour noisePattern(Vec3 p) {
  static const TexelColour kLow{0.10f, 0.22f, 0.16f, 1};
  static const TexelColour kMid{0.80f, 0.52f, 0.20f, 1};
  static const TexelColour kHigh{0.98f, 0.95f, 0.85f, 1};
  const float n = smoothNoise(p);
  return n < 0.5f ? mix(kLow, kMid, n * 2) : mix(kMid, kHigh, n * 2 - 1);
}

TexelColour checkerNoisePattern(Vec3 p) {
  const TexelColour base = checkerPattern(p);
  const float shade = 0.55f + 0.6f * smoothNoise(p * 3.0f);
  return {clamp01(base.r * shade), clamp01(base.g * shade), clamp01(base.b * shade), 1};
}

TexelColour sampleImage(const RgbaImage& image, Vec2 uv) {
  if (image.width <= 0 || image.height <= 0 || !std::isfinite(uv.x) || !std::isfinite(uv.y))
    return {0, 0, 0, 0};
  // Texel centres at half-integers, rows counted from the top of the image;
  // reduced into one repeat first so the lattice indices stay small.
  auto repeat = [](float x, int n) { return x - float(n) * std::floor(x / float(n)); };
  const float x = repeat(uv.x * image.width - 0.5f, image.width);
  const float y = repeat((1.0f - uv.y) * image.height - 0.5f, image.height);
  const int x0 = std::min(int(x), image.width - 1), y0 = std::min(int(y), image.height - 1);
  const int x1 = (x0 + 1) % image.width, y1 = (y0 + 1) % image.height;
  const float tx = x - float(x0), ty = y - float(y0);
  auto texel = [&](int px, int py) {
    const uint8_t* c = image.pixel(px, py);
    return TexelColour{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f};
  };
  return mix(mix(texel(x0, y0), texel(x1, y0), tx), mix(texel(x0, y1), texel(x1, y1), tx), ty);
}

}  // namespace quilt
