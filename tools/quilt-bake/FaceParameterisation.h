// The point of a polygon at face coordinates (s, t), as the face-tile
// encoding lays polygons out in their faces: a quad bilinearly through its
// corners at (0,0), (1,0), (1,1), (0,1); a triangle affinely through its
// corners at (0,0), (1,0), (0,1). For s + t > 1, the face's upper-right half,
// the triangle's plane is continued past its diagonal.
#pragma once

namespace quilt {

template <typename Point>
Point pointInFace(const Point* corners, int cornerCount, float s, float t) {
  if (cornerCount == 3)
    return corners[0] + (corners[1] - corners[0]) * s + (corners[2] - corners[0]) * t;
  const Point bottom = corners[0] + (corners[1] - corners[0]) * s;
  const Point top = corners[3] + (corners[2] - corners[3]) * s;
  return bottom + (top - bottom) * t;
}

}  // namespace quilt
