/*
 * Projects a mesh's triangles and quads to pixel coordinates once, then answers which polygon is
 * in front at a point of the picture. The constructor splits the polygons into triangles and files
 * each triangle under the grid cells its bounds touch. frontPolygonAt tests only the triangles of
 * the point's cell, and the other queries are built on it by probing several points. Nothing
 * changes after construction.
 */
#include "PreviewTestSupport.h"

#include "quilt/FaceTileEncoding.h"

#include <algorithm>
#include <cmath>

namespace quilt::preview {

ScreenMesh::ScreenMesh(const ObjMesh& mesh, const Camera& camera) {
  // The minus sign turns the view's upward y into the picture's downward one. The inverse depth is
  // kept because, unlike the depth, it varies linearly across the screen.
  auto project = [&camera](Vec3 p, float& x, float& y, float& invDepth) {
    const Vec3 v = toView(camera, p);
    x = 0.5f * float(camera.width) + camera.focal * v.x / v.z;
    y = 0.5f * float(camera.height) - camera.focal * v.y / v.z;
    invDepth = 1.0f / v.z;
  };
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int n = mesh.cornerCount(p);
    // Skipped polygons still use up their number, so `p` stays the mesh's own index.
    if (n != 3 && n != 4) continue;
    CornerWrite writes[4];
    faceTileCornerWrites(uint32_t(p), n, writes);
    Vec2 cornerUv[4];
    for (const CornerWrite& w : writes) cornerUv[w.corner] = {w.uv.u, w.uv.v};
    // A quad gives the triangles 0 1 2 and 0 2 3, a triangle just 0 1 2.
    for (int k = 1; k + 1 < n; ++k) {
      Triangle t;
      const int corners[3] = {0, k, k + 1};
      for (int i = 0; i < 3; ++i) {
        project(mesh.cornerPosition(p, corners[i]), t.x[i], t.y[i], t.invDepth[i]);
        t.uv[i] = cornerUv[corners[i]];
      }
      t.minX = std::fmin(t.x[0], std::fmin(t.x[1], t.x[2]));
      t.maxX = std::fmax(t.x[0], std::fmax(t.x[1], t.x[2]));
      t.minY = std::fmin(t.y[0], std::fmin(t.y[1], t.y[2]));
      t.maxY = std::fmax(t.y[0], std::fmax(t.y[1], t.y[2]));
      t.polygon = p;
      triangles_.push_back(t);
    }
  }
  // Rounded up, plus one cell: a width of 120 gives 31 columns, which reach to 124, so a point on
  // the right edge still has a cell.
  columns_ = (camera.width + kCell - 1) / kCell + 1;
  rows_ = (camera.height + kCell - 1) / kCell + 1;
  cells_.resize(size_t(columns_) * rows_);
  for (int i = 0; i < int(triangles_.size()); ++i) {
    const Triangle& t = triangles_[i];
    const int x0 = std::max(0, int(std::floor(t.minX / kCell))),
              x1 = std::min(columns_ - 1, int(t.maxX / kCell));
    const int y0 = std::max(0, int(std::floor(t.minY / kCell))),
              y1 = std::min(rows_ - 1, int(t.maxY / kCell));
    for (int cy = y0; cy <= y1; ++cy)
      for (int cx = x0; cx <= x1; ++cx) cells_[size_t(cy) * columns_ + cx].push_back(i);
  }
}

int ScreenMesh::frontPolygonAt(float x, float y, Vec2* uv) const {
  // Must come before the lookup, which would otherwise index outside the grid.
  if (x < 0 || y < 0 || x >= float(columns_ * kCell) || y >= float(rows_ * kCell)) return -1;
  int front = -1;
  float nearest = 0;
  for (int index : cells_[size_t(y / kCell) * columns_ + size_t(x / kCell)]) {
    const Triangle& t = triangles_[index];
    if (x < t.minX || x > t.maxX || y < t.minY || y > t.maxY) continue;
    // Barycentric weights from signed areas; either winding.
    const double area =
        double(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - double(t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
    // A triangle seen edge-on covers nothing, and its area is the divisor below.
    if (area == 0) continue;
    double w[3];
    for (int i = 0; i < 3; ++i) {
      const int a = (i + 1) % 3, b = (i + 2) % 3;
      // Dividing by the signed area cancels the winding, so inside means three weights of at least
      // 0.
      w[i] =
          (double(t.x[b] - t.x[a]) * (y - t.y[a]) - double(t.y[b] - t.y[a]) * (x - t.x[a])) / area;
    }
    if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
    const float invDepth =
        float(w[0] * t.invDepth[0] + w[1] * t.invDepth[1] + w[2] * t.invDepth[2]);
    // The larger inverse depth is the nearer; on a tie the earlier triangle stays.
    if (front < 0 || invDepth > nearest) {
      front = t.polygon;
      nearest = invDepth;
      if (uv) {
        // Halfway on screen between depth 1 with u 0 and depth 2 with u 1, the inverse depth is
        // 0.75 and u is 0.25 / 0.75, a third and not a half.
        double u = 0, v = 0;
        for (int i = 0; i < 3; ++i) {
          u += w[i] * t.invDepth[i] * t.uv[i].x;
          v += w[i] * t.invDepth[i] * t.uv[i].y;
        }
        *uv = {float(u / invDepth), float(v / invDepth)};
      }
    }
  }
  return front;
}

int ScreenMesh::solidPolygonAt(float x, float y, float reach) const {
  const int centre = frontPolygonAt(x, y);
  if (centre < 0) return -1;
  const float offsets[4][2] = {{reach, 0}, {-reach, 0}, {0, reach}, {0, -reach}};
  for (const auto& o : offsets)
    if (frontPolygonAt(x + o[0], y + o[1]) != centre) return -1;
  return centre;
}

int ScreenMesh::coveredCount(float x, float y, float reach) const {
  int covered = frontPolygonAt(x, y) >= 0;
  for (int i = 0; i < 8; ++i) {
    // The step is 45 degrees in radians.
    const float angle = float(i) * 0.785398f;
    covered += frontPolygonAt(x + reach * std::cos(angle), y + reach * std::sin(angle)) >= 0;
  }
  return covered;
}

bool ScreenMesh::coveredAround(float x, float y, float reach) const {
  return coveredCount(x, y, reach) == 9;
}

bool ScreenMesh::clearAround(float x, float y, float reach) const {
  return coveredCount(x, y, reach) == 0;
}

}  // namespace quilt::preview
