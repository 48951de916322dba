/*
 * Finds which polygons share an edge and records, on both sides, the neighbouring face and the
 * face edge it meets. Polygon edges become records keyed by their vertex pair; sorting brings the
 * uses of one edge together, so a single pass over the runs links pairs and counts flipped and
 * non-manifold edges. Matching goes by vertex index, so coincident vertices with different indices
 * stay unjoined.
 */
#include "MeshAdjacency.h"

#include <algorithm>
#include <cstdint>

namespace quilt {

int faceEdgeOfPolygonEdge(int cornerCount, int polygonEdge) {
  // With triangle corners at (0,0), (1,0) and (0,1), edge 0 is the bottom, edge 2 the left side
  // (face edge 3), and edge 1 the diagonal, which lies on no face edge.
  static const int kTriangleEdges[3] = {0, -1, 3};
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
      // Both directions give one key: 7 to 3 and 3 to 7 become (3 << 32) | 7, with forward false
      // and true.
      const uint64_t lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
      uses.push_back({(lo << 32) | hi, p, k, a < b});
    }
  }
  std::sort(uses.begin(), uses.end(), [](const EdgeUse& x, const EdgeUse& y) {
    return x.key != y.key ? x.key < y.key : x.polygon < y.polygon;
  });
  return uses;
}

void link(const ObjMesh& mesh, const EdgeUse& x, const EdgeUse& y, std::vector<FaceAdjacency>& faces) {
  const int ex = faceEdgeOfPolygonEdge(mesh.cornerCount(x.polygon), x.polygonEdge);
  const int ey = faceEdgeOfPolygonEdge(mesh.cornerCount(y.polygon), y.polygonEdge);
  // A diagonal on either side leaves both faces untouched, so links stay mutual.
  if (ex < 0 || ey < 0) return;
  faces[x.polygon].faces[ex] = y.polygon;
  faces[x.polygon].edges[ex] = ey;
  faces[y.polygon].faces[ey] = x.polygon;
  faces[y.polygon].edges[ey] = ex;
}

}  // namespace

std::vector<FaceAdjacency> computeAdjacency(const ObjMesh& mesh, AdjacencyReport* report) {
  std::vector<FaceAdjacency> faces(mesh.polygonCount());
  AdjacencyReport counts;
  const std::vector<EdgeUse> uses = collectEdges(mesh);
  for (size_t first = 0; first < uses.size();) {
    size_t end = first + 1;
    while (end < uses.size() && uses[end].key == uses[first].key) ++end;
    const size_t sharing = end - first;
    if (sharing == 2) {
      // Polygons of matching winding run their common edge in opposite directions; the same
      // direction leaves the pair unlinked.
      if (uses[first].forward != uses[first + 1].forward)
        link(mesh, uses[first], uses[first + 1], faces);
      else
        ++counts.flippedEdges;
    } else if (sharing > 2) {
      ++counts.nonManifoldEdges;
    }
    first = end;
  }
  if (report) *report = counts;
  return faces;
}

}  // namespace quilt
