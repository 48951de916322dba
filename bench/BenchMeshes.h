/*
 * Builds a closed triangle sphere in memory and writes a mesh out as OBJ text. Vertices run from
 * the north pole through the inner rings to the south pole, and the triangles find them by that
 * order. The writer keeps both orders, with positions and faces only.
 */
#pragma once

// Meshes the tool benchmarks generate instead of downloading: a closed,
// bumpy sphere of triangles, with polar fans and every band of quads split
// in two, as a scanned or subdivided model comes.

#include "ObjMesh.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace quilt::bench {

// 2 * segments * (rings - 1) triangles.
inline ObjMesh bumpySphere(int rings, int segments) {
  ObjMesh mesh;
  mesh.positions.push_back({0, 1, 0});
  for (int i = 1; i < rings; i++) {
    const float theta = 3.14159265f * float(i) / float(rings);
    for (int j = 0; j < segments; j++) {
      const float phi = 6.2831853f * float(j) / float(segments);
      // Both poles stay at radius 1, and seven whole waves around a ring let the bumps meet at the
      // seam.
      const float r = 1.0f + 0.05f * std::sin(5.0f * theta) * std::cos(7.0f * phi);
      mesh.positions.push_back({r * std::sin(theta) * std::cos(phi), r * std::cos(theta),
                                r * std::sin(theta) * std::sin(phi)});
    }
  }
  mesh.positions.push_back({0, -1, 0});
  const int south = int(mesh.positions.size()) - 1;
  // Wrapping the segment closes each ring without duplicate vertices: with 128 segments, at(1,
  // 128) is vertex 1, the same as at(1, 0).
  auto at = [segments](int ring, int segment) {
    return 1 + (ring - 1) * segments + segment % segments;
  };
  for (int j = 0; j < segments; j++) mesh.addPolygon({0, at(1, j + 1), at(1, j)});
  for (int i = 1; i + 1 < rings; i++) {
    for (int j = 0; j < segments; j++) {
      const int a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
      mesh.addPolygon({a, b, c});
      mesh.addPolygon({a, c, d});
    }
  }
  // Ring order is reversed from the north fan, so neighbouring triangles cross their shared edges
  // in opposite directions.
  for (int j = 0; j < segments; j++)
    mesh.addPolygon({south, at(rings - 1, j), at(rings - 1, j + 1)});
  return mesh;
}

inline bool writeObj(const std::string& path, const ObjMesh& mesh) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  for (const Vec3& p : mesh.positions) std::fprintf(out, "v %.7g %.7g %.7g\n", p.x, p.y, p.z);
  for (int p = 0; p < mesh.polygonCount(); p++) {
    std::fputc('f', out);
    // OBJ counts vertices from 1.
    for (int c = 0; c < mesh.cornerCount(p); c++)
      std::fprintf(out, " %d", mesh.cornerVertices[size_t(mesh.firstCorner(p) + c)] + 1);
    std::fputc('\n', out);
  }
  return std::fclose(out) == 0;
}

}  // namespace quilt::bench
