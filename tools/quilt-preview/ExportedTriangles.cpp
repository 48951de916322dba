#include "ExportedTriangles.h"

#include <algorithm>
#include <cmath>

#include "ParallelFor.h"

namespace quilt {

namespace {

// Polygons per task: enough to outweigh taking a task, few enough to spread
// a large mesh over every thread.
constexpr int kPolygonsPerTask = 4096;

}  // namespace

ExportedTriangles exportTriangles(const mayaHost::MeshSnapshot& mesh, int threads) {
  auto position = [&mesh](int corner) {
    const size_t v = size_t(mesh.cornerVertices[corner]) * 3;
    return Vec3{mesh.positions[v], mesh.positions[v + 1], mesh.positions[v + 2]};
  };
  auto uv = [&mesh](int corner) {
    return Vec2{mesh.cornerUVs[size_t(corner) * 2], mesh.cornerUVs[size_t(corner) * 2 + 1]};
  };
  const int polygons = mesh.polygonCount();
  const int tasks = (polygons + kPolygonsPerTask - 1) / kPolygonsPerTask;
  // Each task's first triangle: polygon p gives cornerCount(p) - 2 of them.
  std::vector<size_t> taskStarts(size_t(tasks) + 1, 0);
  for (int p = 0; p < polygons; ++p)
    taskStarts[size_t(p / kPolygonsPerTask) + 1] += size_t(std::max(mesh.cornerCount(p) - 2, 0));
  for (int t = 0; t < tasks; ++t) taskStarts[t + 1] += taskStarts[t];

  ExportedTriangles out;
  out.triangles.resize(taskStarts.back());
  out.polygonOf.resize(taskStarts.back());
  // Bounds per task, then joined in task order: the same as one pass in
  // polygon order, whatever the thread count.
  std::vector<Bounds3> taskBounds(static_cast<size_t>(tasks));
  parallelFor(tasks, threads, [&](int task, int) {
    const int end = std::min(polygons, (task + 1) * kPolygonsPerTask);
    size_t triangle = taskStarts[task];
    Bounds3 bounds;  // here, not in taskBounds, which threads share cache lines of
    for (int p = task * kPolygonsPerTask; p < end; ++p) {
      const int first = mesh.polygonStarts[p];
      for (int k = 1; k + 1 < mesh.cornerCount(p); ++k, ++triangle) {
        const int a = first, b = first + k, c = first + k + 1;
        out.triangles[triangle] = {{position(a), position(b), position(c)}, {uv(a), uv(b), uv(c)}};
        out.polygonOf[triangle] = p;
      }
      for (int c = first; c < mesh.polygonStarts[p + 1]; ++c) bounds.add(position(c));
    }
    taskBounds[task] = bounds;
  });
  for (const Bounds3& b : taskBounds) {
    Bounds3& all = out.bounds;
    all.lower = {std::fmin(all.lower.x, b.lower.x), std::fmin(all.lower.y, b.lower.y),
                 std::fmin(all.lower.z, b.lower.z)};
    all.upper = {std::fmax(all.upper.x, b.upper.x), std::fmax(all.upper.y, b.upper.y),
                 std::fmax(all.upper.z, b.upper.z)};
  }
  return out;
}

}  // namespace quilt
