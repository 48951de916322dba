#include "MeshTopology.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mayaHost {
namespace {

// Open-addressing table from an undirected vertex pair to its edge number;
// keeps edge numbering linear in the corner count.
class EdgeTable {
 public:
  explicit EdgeTable(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    keys_.assign(capacity, kEmpty);
    values_.assign(capacity, -1);
    mask_ = capacity - 1;
  }

  // The edge between vertices a and b, numbered on first sight.
  int edge(int a, int b, int& edgeCount) {
    const uint64_t low = static_cast<uint32_t>(a < b ? a : b);
    const uint64_t high = static_cast<uint32_t>(a < b ? b : a);
    const uint64_t key = (low << 32) | high;
    size_t slot = hash(key) & mask_;
    while (keys_[slot] != kEmpty && keys_[slot] != key) slot = (slot + 1) & mask_;
    if (keys_[slot] == kEmpty) {
      keys_[slot] = key;
      values_[slot] = edgeCount++;
    }
    return values_[slot];
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  static size_t hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return static_cast<size_t>(key);
  }

  std::vector<uint64_t> keys_;
  std::vector<int> values_;
  size_t mask_ = 0;
};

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

MeshData buildMeshData(const MeshDescription& d) {
  if (d.positions.size() % 3 != 0) invalid("the position array does not hold (x, y, z) triples");
  for (float x : d.positions)
    if (!std::isfinite(x)) invalid("a vertex position is not finite");
  if (d.positions.size() / 3 > 0x7fffffffu) invalid("too many vertices");
  const int vertexCount = static_cast<int>(d.positions.size() / 3);
  checkPolygons(d, vertexCount);
  checkUvs(d);

  MeshData mesh;
  mesh.positions = d.positions;
  mesh.cornerVertices = d.faceVertexIndices;
  mesh.polygonStarts.reserve(d.faceVertexCounts.size() + 1);
  mesh.polygonStarts.push_back(0);
  for (int count : d.faceVertexCounts)
    mesh.polygonStarts.push_back(mesh.polygonStarts.back() + count);

  // A vertex may appear only once per polygon: stamp each polygon's vertices.
  std::vector<int> seenInPolygon(static_cast<size_t>(vertexCount), -1);
  EdgeTable edges(mesh.cornerVertices.size());
  mesh.cornerEdges.resize(mesh.cornerVertices.size());
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int begin = mesh.polygonStarts[p], end = mesh.polygonStarts[p + 1];
    for (int c = begin; c < end; ++c) {
      const int v = mesh.cornerVertices[c];
      if (seenInPolygon[v] == p)
        invalid("polygon " + std::to_string(p) + " uses vertex " + std::to_string(v) + " twice");
      seenInPolygon[v] = p;
      const int next = c + 1 < end ? c + 1 : begin;
      mesh.cornerEdges[c] = edges.edge(v, mesh.cornerVertices[next], mesh.edgeCount);
    }
  }

  if (!d.faceUvIndices.empty()) {
    mesh.uvs = d.uvs;
    mesh.cornerUvIds = d.faceUvIndices;
  } else {
    mesh.cornerUvIds.assign(mesh.cornerVertices.size(), -1);
  }
  return mesh;
}

}  // namespace mayaHost
