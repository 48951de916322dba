// The export of a laid-out mesh as the renderer sees it: every polygon as a
// fan of triangles from corner 0, each tagged with its polygon, and the
// corners' bounds; the same on any number of threads.
#include "ExportedTriangles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quilt {
namespace {

// Polygons of 3, 4 and 5 corners in turn, each on corners of its own, enough
// of them to be shared out among several threads.
mayaHost::MeshSnapshot mixedPolygons(int polygonCount) {
  mayaHost::MeshSnapshot mesh;
  mesh.polygonStarts = {0};
  for (int p = 0; p < polygonCount; ++p) {
    const int corners = 3 + p % 3;
    for (int k = 0; k < corners; ++k) {
      const int vertex = static_cast<int>(mesh.positions.size() / 3);
      const float angle = static_cast<float>(p * 5 + k);
      mesh.positions.insert(mesh.positions.end(),
                            {std::sin(angle) * p, std::cos(angle), -0.001f * angle});
      mesh.cornerVertices.push_back(vertex);
      mesh.cornerUVs.insert(mesh.cornerUVs.end(), {float(p), float(k) / corners});
    }
    mesh.polygonStarts.push_back(static_cast<int>(mesh.cornerVertices.size()));
  }
  return mesh;
}

Vec3 positionOf(const mayaHost::MeshSnapshot& mesh, int corner) {
  const float* xyz = &mesh.positions[3 * mesh.cornerVertices[corner]];
  return {xyz[0], xyz[1], xyz[2]};
}

void expectSame(Vec3 a, Vec3 b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

TEST(ExportedTriangles, FansFromCornerZeroTaggedWithTheirPolygon) {
  const mayaHost::MeshSnapshot mesh = mixedPolygons(10000);
  const ExportedTriangles exported = exportTriangles(mesh, 1);
  Bounds3 bounds;
  size_t t = 0;
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int first = mesh.polygonStarts[p];
    for (int k = 1; k + 1 < mesh.cornerCount(p); ++k, ++t) {
      ASSERT_LT(t, exported.triangles.size());
      ASSERT_EQ(exported.polygonOf[t], p);
      const int corners[3] = {first, first + k, first + k + 1};
      for (int i = 0; i < 3; ++i) {
        expectSame(exported.triangles[t].position[i], positionOf(mesh, corners[i]));
        EXPECT_EQ(exported.triangles[t].uv[i].x, mesh.cornerUVs[2 * corners[i]]);
        EXPECT_EQ(exported.triangles[t].uv[i].y, mesh.cornerUVs[2 * corners[i] + 1]);
      }
    }
    for (int c = first; c < mesh.polygonStarts[p + 1]; ++c) bounds.add(positionOf(mesh, c));
  }
  EXPECT_EQ(t, exported.triangles.size());
  EXPECT_EQ(exported.polygonOf.size(), exported.triangles.size());
  expectSame(exported.bounds.lower, bounds.lower);
  expectSame(exported.bounds.upper, bounds.upper);
}

TEST(ExportedTriangles, SameOnAnyNumberOfThreads) {
  const mayaHost::MeshSnapshot mesh = mixedPolygons(20000);
  const ExportedTriangles one = exportTriangles(mesh, 1);
  for (int threads : {2, 7, 0}) {
    SCOPED_TRACE(threads);
    const ExportedTriangles many = exportTriangles(mesh, threads);
    ASSERT_EQ(many.triangles.size(), one.triangles.size());
    EXPECT_EQ(many.polygonOf, one.polygonOf);
    for (size_t t = 0; t < one.triangles.size(); ++t)
      for (int i = 0; i < 3; ++i) {
        expectSame(many.triangles[t].position[i], one.triangles[t].position[i]);
        ASSERT_EQ(many.triangles[t].uv[i].x, one.triangles[t].uv[i].x);
      }
    expectSame(many.bounds.lower, one.bounds.lower);
    expectSame(many.bounds.upper, one.bounds.upper);
  }
}

}  // namespace
}  // namespace quilt
