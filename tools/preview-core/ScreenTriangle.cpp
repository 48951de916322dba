#include "ScreenTriangle.h"

#include <algorithm>
#include <cmath>

namespace quilt {

namespace {

struct ClipVertex {
  Vec3 view;
  Vec2 uv;
};

// Far-off-screen corners are pulled in to keep edge products inside 64 bits;
// only corners about a million pixels away are affected.
constexpr double kCoordinateLimit = double(int64_t(1) << 28);

int32_t toFixed(double pixel) {
  const double scaled =
      std::clamp(pixel * double(kSubpixelScale), -kCoordinateLimit, kCoordinateLimit);
  return int32_t(std::llround(scaled));
}

// Clips a polygon to the half space z >= nearDepth (Sutherland-Hodgman).
// Interpolating in view space keeps the UVs right under perspective.
int clipToNear(const ClipVertex* in, int count, float nearDepth, ClipVertex* out) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[(i + 1) % count];
    const bool aInside = a.view.z >= nearDepth;
    const bool bInside = b.view.z >= nearDepth;
    if (aInside) out[n++] = a;
    if (aInside != bInside) {
      const float t = (nearDepth - a.view.z) / (b.view.z - a.view.z);
      out[n++] = {a.view + (b.view - a.view) * t, a.uv + (b.uv - a.uv) * t};
    }
  }
  return n;
}

// An edge from (dx, dy) owns the samples that lie exactly on it when a tiny
// fixed shift of the sample would move it inside: this splits every shared
// edge and shared corner between the triangles that meet there.
bool ownsEdge(int64_t dx, int64_t dy) { return dy > 0 || (dy == 0 && dx > 0); }

// The plane through three corner values, over the corners' exact
// (fixed-point) positions.
ScreenPlane planeThrough(const ScreenTriangle& t, const double value[3]) {
  const double s = double(kSubpixelScale);
  const double dx1 = double(t.x[1] - t.x[0]) / s, dy1 = double(t.y[1] - t.y[0]) / s;
  const double dx2 = double(t.x[2] - t.x[0]) / s, dy2 = double(t.y[2] - t.y[0]) / s;
  const double det = dx1 * dy2 - dx2 * dy1;
  const double d1 = value[1] - value[0], d2 = value[2] - value[0];
  return {value[0], (d1 * dy2 - d2 * dy1) / det, (d2 * dx1 - d1 * dx2) / det};
}

bool makeScreenTriangle(const ClipVertex* v, const Camera& camera, Vec3 normal, int source,
                        ScreenTriangle& t) {
  const double cx = 0.5 * camera.width, cy = 0.5 * camera.height;
  double overDepth[3], uOverDepth[3], vOverDepth[3];
  for (int k = 0; k < 3; ++k) {
    const double invZ = 1.0 / double(v[k].view.z);
    t.x[k] = toFixed(cx + camera.focal * v[k].view.x * invZ);
    t.y[k] = toFixed(cy - camera.focal * v[k].view.y * invZ);
    t.invDepth[k] = float(invZ);
    overDepth[k] = invZ;
    uOverDepth[k] = v[k].uv.x * invZ;
    vOverDepth[k] = v[k].uv.y * invZ;
  }
  t.area2 = edgeFunction(t, 0, t.x[0], t.y[0]);
  if (t.area2 == 0) return false;
  if (t.area2 < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.y[1], t.y[2]);
    std::swap(t.invDepth[1], t.invDepth[2]);
    std::swap(overDepth[1], overDepth[2]);
    std::swap(uOverDepth[1], uOverDepth[2]);
    std::swap(vOverDepth[1], vOverDepth[2]);
    t.area2 = -t.area2;
  }
  t.overDepth = planeThrough(t, overDepth);
  t.uOverDepth = planeThrough(t, uOverDepth);
  t.vOverDepth = planeThrough(t, vOverDepth);
  for (int k = 0; k < 3; ++k) {
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    t.edgeBias[k] = ownsEdge(t.x[b] - t.x[a], t.y[b] - t.y[a]) ? 0 : -1;
  }
  // Pixel centres sit at +0.5; any sample of pixel p lies in [p, p + 1).
  const int64_t lowX = std::min({t.x[0], t.x[1], t.x[2]});
  const int64_t highX = std::max({t.x[0], t.x[1], t.x[2]});
  const int64_t lowY = std::min({t.y[0], t.y[1], t.y[2]});
  const int64_t highY = std::max({t.y[0], t.y[1], t.y[2]});
  t.minX = int(std::max<int64_t>(lowX >> kSubpixelBits, 0));
  t.minY = int(std::max<int64_t>(lowY >> kSubpixelBits, 0));
  t.maxX = int(std::min<int64_t>(highX >> kSubpixelBits, camera.width - 1));
  t.maxY = int(std::min<int64_t>(highY >> kSubpixelBits, camera.height - 1));
  if (t.minX > t.maxX || t.minY > t.maxY) return false;
  t.normal[0] = normal.x;
  t.normal[1] = normal.y;
  t.normal[2] = normal.z;
  t.source = source;
  return true;
}

}  // namespace

int setUpTriangle(const PreviewTriangle& triangle, int source, const Camera& camera,
                  ScreenTriangle out[2]) {
  ClipVertex corners[3];
  for (int k = 0; k < 3; ++k) corners[k] = {toView(camera, triangle.position[k]), triangle.uv[k]};
  const Vec3 normal =
      normalize(cross(corners[1].view - corners[0].view, corners[2].view - corners[0].view));
  ClipVertex clipped[4];
  const int count = clipToNear(corners, 3, camera.nearDepth, clipped);
  int made = 0;
  for (int k = 1; k + 1 < count; ++k) {
    const ClipVertex fan[3] = {clipped[0], clipped[k], clipped[k + 1]};
    if (makeScreenTriangle(fan, camera, normal, source, out[made])) ++made;
  }
  return made;
}

}  // namespace quilt
