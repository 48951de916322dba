#include "ExportedTriangles.h"

#include <algorithm>

namespace quilt {

ExportedTriangles exportTriangles(const mayaHost::MeshSnapshot& mesh) {
  ExportedTriangles out;
  auto position = [&mesh](int corner) {
    const size_t v = size_t(mesh.cornerVertices[corner]) * 3;
    return Vec3{mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]};
  };
  auto uv = [&mesh](int corner) {
    return Vec2{mesh.cornerUVs[size_t(corner) * 2], mesh.cornerUVs[size_t(corner) * 2 + 1]};
  };
  size_t triangles = 0;
  for (int p = 0; p < mesh.polygonCount(); ++p)
    triangles += size_t(std::max(mesh.cornerCount(p) - 2, 0));
  out.triangles.reserve(triangles);
  out.polygonOf.reserve(triangles);
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int first = mesh.polygonStarts[p];
    for (int k = 1; k + 1 < mesh.cornerCount(p); ++k) {
      const int a = first, b = first + k, c = first + k + 1;
      out.triangles.push_back({{position(a), position(b), position(c)}, {uv(a), uv(b), uv(c)}});
      out.polygonOf.push_back(p);
    }
    for (int c = first; c < mesh.polygonStarts[p + 1]; ++c) out.bounds.add(position(c));
  }
  return out;
}

}  // namespace quilt
