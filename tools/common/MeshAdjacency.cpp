#include "MeshAdjacency.h"

#include <algorithm>
#include <cstdint>

namespace quilt {

int faceEdgeOfPolygonEdge(int cornerCount, int polygonEdge, FaceShape shape) {
  static const int kTriangleEdges[3] = {0, -1, 3};
  if (shape == FaceShape::triangle) return cornerCount == 3 ? polygonEdge : -1;
  if (cornerCount == 4) return polygonEdge;
  if (cornerCount == 3) return kTriangleEdges[polygonEdge];
  return -1;
}

namespace {

// One polygon edge, keyed by its two vertices in increasing order.
struct EdgeUse {
  uint64_t key;
  int polygon;
  int polygonEdge;
  bool forward;  // runs from the lower vertex index to the higher one
};

std::vector<EdgeUse> collectEdges(const ObjMesh& mesh) {
  std::vector<EdgeUse> uses;
  uses.reserve(mesh.cornerVertices.size());
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int n = mesh.cornerCount(p);
    const int* corners = &mesh.cornerVertices[mesh.firstCorner(p)];
    for (int k = 0; k < n; ++k) {
      const int a = corners[k], b = corners[(k + 1) % n];
      if (a == b) continue;  // a degenerate edge joins nothing
      const uint64_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
      uses.push_back({(lo << 32) | hi, p, k, a < b});
    }
  }
  std::sort(uses.begin(), uses.end(), [](const EdgeUse& x, const EdgeUse& y) {
    return x.key != y.key ? x.key < y.key : x.polygon < y.polygon;
  });
  return uses;
}

// Calls `pair` for every edge that exactly two polygons share running along it
// in opposite directions (the edges adjacency can express), and counts the
// others in `counts`.
template <typename Pair>
void forEachSharedEdge(const ObjMesh& mesh, AdjacencyReport& counts, const Pair& pair) {
  const std::vector<EdgeUse> uses = collectEdges(mesh);
  for (size_t first = 0; first < uses.size();) {
    size_t end = first + 1;
    while (end < uses.size() && uses[end].key == uses[first].key) ++end;
    const size_t sharing = end - first;
    if (sharing == 2) {
      if (uses[first].forward != uses[first + 1].forward)
        pair(uses[first], uses[first + 1]);
      else
        ++counts.flippedEdges;
    } else if (sharing > 2) {
      ++counts.nonManifoldEdges;
    }
    first = end;
  }
}

// Links the two faces when the edge is a face edge on both sides.
bool link(const ObjMesh& mesh, const EdgeUse& x, const EdgeUse& y, FaceShape shape,
          std::vector<FaceAdjacency>& faces) {
  const int ex = faceEdgeOfPolygonEdge(mesh.cornerCount(x.polygon), x.polygonEdge, shape);
  const int ey = faceEdgeOfPolygonEdge(mesh.cornerCount(y.polygon), y.polygonEdge, shape);
  if (ex < 0 || ey < 0) return false;
  faces[x.polygon].faces[ex] = y.polygon;
  faces[x.polygon].edges[ex] = ey;
  faces[y.polygon].faces[ey] = x.polygon;
  faces[y.polygon].edges[ey] = ex;
  return true;
}

constexpr int kDiagonal = 1;  // a triangle's edge from corner 1 to corner 2

}  // namespace

std::vector<FaceAdjacency> computeAdjacency(const ObjMesh& mesh, AdjacencyReport* report,
                                            FaceShape shape) {
  std::vector<FaceAdjacency> faces(mesh.polygonCount());
  AdjacencyReport counts;
  forEachSharedEdge(mesh, counts, [&](const EdgeUse& x, const EdgeUse& y) {
    ++counts.sharedEdges;
    if (!link(mesh, x, y, shape, faces)) ++counts.unlinkedEdges;
  });
  if (report) *report = counts;
  return faces;
}

std::vector<DiagonalNeighbour> neighboursAcrossDiagonals(const ObjMesh& mesh) {
  std::vector<DiagonalNeighbour> across(mesh.polygonCount());
  AdjacencyReport ignored;
  forEachSharedEdge(mesh, ignored, [&](const EdgeUse& x, const EdgeUse& y) {
    for (const auto& [side, other] : {std::pair{x, y}, std::pair{y, x}})
      if (mesh.cornerCount(side.polygon) == 3 && side.polygonEdge == kDiagonal)
        across[side.polygon] = {other.polygon, other.polygonEdge};
  });
  return across;
}

}  // namespace quilt
