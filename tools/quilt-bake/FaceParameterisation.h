// The point of a polygon at face coordinates (s, t), as the face-tile
// encoding lays polygons out in their faces: a quad bilinearly through its
// corners at (0,0), (1,0), (1,1), (0,1); a triangle affinely through its
// corners at (0,0), (1,0), (0,1).
//
// A triangle leaves its face's upper-right half (s + t > 1) unused. There the
// face continues the surface past the triangle's diagonal: with `beyond`, the
// far point of the polygon across the diagonal, the half is laid over that
// polygon, its corners (1,0), (0,1) and (1,1) on the triangle's corners 1
// and 2 and on `beyond`; without one, the triangle's own plane goes on.
#pragma once

namespace quilt {

template <typename Point>
Point pointInFace(const Point* corners, int cornerCount, float s, float t,
                  const Point* beyond = nullptr) {
  if (cornerCount == 3) {
    if (beyond && s + t > 1.0f)
      return corners[1] + corners[2] - *beyond + (*beyond - corners[2]) * s +
             (*beyond - corners[1]) * t;
    return corners[0] + (corners[1] - corners[0]) * s + (corners[2] - corners[0]) * t;
  }
  const Point bottom = corners[0] + (corners[1] - corners[0]) * s;
  const Point top = corners[3] + (corners[2] - corners[3]) * s;
  return bottom + (top - bottom) * t;
}

}  // namespace quilt
