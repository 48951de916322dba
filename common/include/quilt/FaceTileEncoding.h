// The face-tile UV encoding shared by the layout command (writer side) and the
// shader (reader side). Polygon i owns the UV tile [i, i+1] x [0, 1], inset by
// 0.05; the shader turns an interpolated (u, v) back into (face id, s, t).
//
// Both sides must use exactly these single-precision constants and operation
// orders: the reader's 1.1 / 0.05 are deliberately not the inverse of the
// writer's 0.9 extent, so every face is sampled over [0.005, 0.995].
#pragma once

#include <cstdint>

namespace quilt {

// Writer constants.
constexpr float kTileInset = 0.05f;
constexpr float kTileExtent = 0.9f;
constexpr float kTileLowerV = 0.05f;
constexpr float kTileUpperV = 0.95f;

// Reader constants, the same for s and t.
constexpr float kDecodeScale = 1.1f;
constexpr float kDecodeOffset = 0.05f;

struct TileUV {
  float u;
  float v;
};

// u of a tile's left corners: float(i) + 0.05, in single precision.
float tileLeftU(uint32_t polygonIndex);

// u of a tile's right corners, from its left u: a + 0.9.
float tileRightU(float leftU);

// One corner write of the encoding: the corner index within the polygon and its UV.
struct CornerWrite {
  int corner;
  TileUV uv;
};

// The four writes for a polygon of 3 or 4 corners, in the order they must be
// made: corner 0 (a, 0.05), corner 1 (b, 0.05), corner 2 (b, 0.95), corner n-1
// (float(i) + 0.05, 0.95). For a triangle the last write replaces corner 2.
// Callers that must re-query the index between writes (the layout command
// does) compose the same helpers themselves.
void faceTileCornerWrites(uint32_t polygonIndex, int cornerCount, CornerWrite out[4]);

// The decoded coordinate of one shading sample.
struct FaceTileCoord {
  int32_t faceId;
  float s;
  float t;
};

// Decodes (u, v): face id = u truncated toward zero; s = (u - id) * 1.1 - 0.05;
// t = v * 1.1 - 0.05. Nothing is clamped. A u that no 32-bit face id can hold
// (NaN, or beyond the int32 range, where the conversion would be undefined)
// gives a face id that no texture has: -1 for NaN, INT32_MIN / INT32_MAX for
// values past either end.
FaceTileCoord decodeFaceTile(float u, float v);

}  // namespace quilt
