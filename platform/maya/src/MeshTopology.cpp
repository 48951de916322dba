#include "MeshTopology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace mayaHost {
namespace {

// Numbers the edges in order of first appearance: corner c's edge runs from
// its vertex to the next corner's. Corners are grouped by their edge's lower
// vertex, each group sorted by the higher vertex then the corner, so the
// first corner of each run names the edge for the rest of the run; walking
// the corners in order then numbers each edge at its first corner. All but
// the small per-vertex sorts runs through memory in order. cornerEdges and
// `grouped` (a corner's worth of room the caller has a later use for) serve
// as scratch, so that few fresh pages need touching: each costs a fault.
int numberEdges(const MeshData& mesh, std::vector<int>& cornerEdges, std::vector<int>& grouped) {
  const size_t corners = mesh.cornerVertices.size();
  // cornerEdges[c] first holds the higher vertex of corner c's edge.
  cornerEdges.resize(corners);
  std::vector<uint32_t> groupStarts(static_cast<size_t>(mesh.vertexCount()) + 1, 0);
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int begin = mesh.polygonStarts[p], end = mesh.polygonStarts[p + 1];
    for (int c = begin; c < end; ++c) {
      const int a = mesh.cornerVertices[c];
      const int b = mesh.cornerVertices[c + 1 < end ? c + 1 : begin];
      cornerEdges[c] = a < b ? b : a;
      ++groupStarts[static_cast<size_t>(a < b ? a : b) + 1];
    }
  }
  for (size_t v = 1; v < groupStarts.size(); ++v) groupStarts[v] += groupStarts[v - 1];

  // The corners, grouped by lower vertex in corner order.
  grouped.resize(corners);
  {
    std::vector<uint32_t> fill(groupStarts.begin(), groupStarts.end() - 1);
    for (int p = 0; p < mesh.polygonCount(); ++p) {
      const int begin = mesh.polygonStarts[p], end = mesh.polygonStarts[p + 1];
      for (int c = begin; c < end; ++c) {
        const int a = mesh.cornerVertices[c];
        const int b = mesh.cornerVertices[c + 1 < end ? c + 1 : begin];
        grouped[fill[static_cast<size_t>(a < b ? a : b)]++] = c;
      }
    }
  }

  // Then the first corner along the same edge. A group's corners are the
  // only ones whose higher vertex its sort reads, and each run is found
  // before its owner overwrites that.
  for (size_t v = 0; v + 1 < groupStarts.size(); ++v) {
    int* first = grouped.data() + groupStarts[v];
    int* last = grouped.data() + groupStarts[v + 1];
    std::sort(first, last, [&cornerEdges](int x, int y) {
      return cornerEdges[x] != cornerEdges[y] ? cornerEdges[x] < cornerEdges[y] : x < y;
    });
    for (int* run = first; run != last;) {
      int* runEnd = run + 1;
      while (runEnd != last && cornerEdges[*runEnd] == cornerEdges[*run]) ++runEnd;
      const int owner = *run;
      for (; run != runEnd; ++run) cornerEdges[*run] = owner;
    }
  }
  int edgeCount = 0;
  for (size_t c = 0; c < corners; ++c) {
    const int owner = cornerEdges[c];
    cornerEdges[c] = owner == static_cast<int>(c) ? edgeCount++ : cornerEdges[owner];
  }
  return edgeCount;
}

[[noreturn]] void invalid(const std::string& why) { throw std::invalid_argument("mesh: " + why); }

void checkPolygons(const MeshDescription& d, int vertexCount) {
  size_t corners = 0;
  for (size_t p = 0; p < d.faceVertexCounts.size(); ++p) {
    if (d.faceVertexCounts[p] < 3)
      invalid("polygon " + std::to_string(p) + " has fewer than 3 corners");
    corners += static_cast<size_t>(d.faceVertexCounts[p]);
  }
  if (corners != d.faceVertexIndices.size())
    invalid("the polygon corner counts add up to " + std::to_string(corners) + ", not to the " +
            std::to_string(d.faceVertexIndices.size()) + " vertex indices given");
  if (corners > 0x7fffffffu) invalid("too many corners");
  for (size_t c = 0; c < corners; ++c) {
    const int v = d.faceVertexIndices[c];
    if (v < 0 || v >= vertexCount)
      invalid("corner " + std::to_string(c) + " names vertex " + std::to_string(v) + " of " +
              std::to_string(vertexCount));
  }
}

void checkUvs(const MeshDescription& d) {
  if (d.uvs.size() % 2 != 0) invalid("the UV array does not hold (u, v) pairs");
  if (d.faceUvIndices.empty()) {
    if (!d.uvs.empty()) invalid("UVs are given without a UV id per corner");
    return;
  }
  if (d.faceUvIndices.size() != d.faceVertexIndices.size())
    invalid("there must be one UV id per corner");
  const long long uvCount = static_cast<long long>(d.uvs.size() / 2);
  for (size_t c = 0; c < d.faceUvIndices.size(); ++c) {
    const int id = d.faceUvIndices[c];
    if (id < -1 || id >= uvCount)
      invalid("corner " + std::to_string(c) + " names UV " + std::to_string(id) + " of " +
              std::to_string(uvCount));
  }
}

}  // namespace

MeshData buildMeshData(MeshDescription d) {
  if (d.positions.size() % 3 != 0) invalid("the position array does not hold (x, y, z) triples");
  for (float x : d.positions)
    if (!std::isfinite(x)) invalid("a vertex position is not finite");
  if (d.positions.size() / 3 > 0x7fffffffu) invalid("too many vertices");
  const int vertexCount = static_cast<int>(d.positions.size() / 3);
  checkPolygons(d, vertexCount);
  checkUvs(d);

  MeshData mesh;
  mesh.positions = std::move(d.positions);
  mesh.cornerVertices = std::move(d.faceVertexIndices);
  mesh.polygonStarts.reserve(d.faceVertexCounts.size() + 1);
  mesh.polygonStarts.push_back(0);
  for (int count : d.faceVertexCounts)
    mesh.polygonStarts.push_back(mesh.polygonStarts.back() + count);

  // A vertex may appear only once per polygon: stamp each polygon's vertices.
  std::vector<int> seenInPolygon(static_cast<size_t>(vertexCount), -1);
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    for (int c = mesh.polygonStarts[p]; c < mesh.polygonStarts[p + 1]; ++c) {
      const int v = mesh.cornerVertices[c];
      if (seenInPolygon[v] == p)
        invalid("polygon " + std::to_string(p) + " uses vertex " + std::to_string(v) + " twice");
      seenInPolygon[v] = p;
    }
  }
  // The corners' UV ids come last: until then their room is the numbering's scratch.
  mesh.edgeCount = numberEdges(mesh, mesh.cornerEdges, mesh.cornerUvIds);

  if (!d.faceUvIndices.empty()) {
    mesh.uvs = std::move(d.uvs);
    mesh.cornerUvIds = std::move(d.faceUvIndices);
  } else {
    mesh.cornerUvIds.assign(mesh.cornerVertices.size(), -1);
  }
  return mesh;
}

}  // namespace mayaHost
