#include "UvEdits.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace mayaHost {
namespace {

// Union-find over corners, with path halving. Its table is made on the first
// join: cutting every edge joins nothing.
class CornerSets {
 public:
  explicit CornerSets(size_t count) : count_(count) {}

  bool anyJoined() const { return !parent_.empty(); }

  int find(int c) {
    if (parent_.empty()) return c;
    while (parent_[c] != c) {
      parent_[c] = parent_[parent_[c]];
      c = parent_[c];
    }
    return c;
  }

  void join(int a, int b) {
    if (parent_.empty()) {
      parent_.resize(count_);
      std::iota(parent_.begin(), parent_.end(), 0);
    }
    a = find(a);
    b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  size_t count_;
  std::vector<int> parent_;
};

// A corner and the polygon's next corner: the two ends of the corner's edge.
struct EdgeEnds {
  int corner = -1;
  int next = -1;
};

}  // namespace

void projectPlanarUvs(MeshData& mesh) {
  const int vertexCount = mesh.vertexCount();
  float lo[3], hi[3];
  std::fill(lo, lo + 3, std::numeric_limits<float>::max());
  std::fill(hi, hi + 3, std::numeric_limits<float>::lowest());
  for (int v = 0; v < vertexCount; ++v)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], mesh.positions[3 * v + a]);
      hi[a] = std::max(hi[a], mesh.positions[3 * v + a]);
    }
  int axes[3] = {0, 1, 2};
  std::stable_sort(axes, axes + 3, [&](int a, int b) { return hi[a] - lo[a] > hi[b] - lo[b]; });

  mesh.uvs.resize(2 * static_cast<size_t>(vertexCount));
  for (int v = 0; v < vertexCount; ++v)
    for (int k = 0; k < 2; ++k) {
      const int a = axes[k];
      const float extent = hi[a] - lo[a];
      mesh.uvs[2 * v + k] = extent > 0.0f ? (mesh.positions[3 * v + a] - lo[a]) / extent : 0.0f;
    }
  mesh.cornerUvIds = mesh.cornerVertices;
}

void cutUvsAlongEdges(MeshData& mesh, int firstEdge, int lastEdge) {
  const int cornerCount = static_cast<int>(mesh.cornerVertices.size());
  CornerSets sets(static_cast<size_t>(cornerCount));
  // Only UVs at the ends of a cut edge can come apart.
  std::vector<char> touched(mesh.uvs.size() / 2, 0);
  // Corners across an uncut edge stay together where they shared a UV.
  std::vector<EdgeEnds> firstUse;  // per edge, made at the first uncut edge
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    const int begin = mesh.polygonStarts[p], end = mesh.polygonStarts[p + 1];
    for (int c = begin; c < end; ++c) {
      const int next = c + 1 < end ? c + 1 : begin;
      const int edge = mesh.cornerEdges[c];
      if (edge >= firstEdge && edge <= lastEdge) {
        for (int corner : {c, next})
          if (mesh.cornerUvIds[corner] >= 0) touched[mesh.cornerUvIds[corner]] = 1;
        continue;
      }
      if (firstUse.empty()) firstUse.resize(static_cast<size_t>(mesh.edgeCount));
      const EdgeEnds other = firstUse[edge];
      if (other.corner < 0) {
        firstUse[edge] = {c, next};
        continue;
      }
      // Match the two corner pairs by vertex: the edges may run either way.
      const bool sameWay = mesh.cornerVertices[c] == mesh.cornerVertices[other.corner];
      const int pairs[2][2] = {{c, sameWay ? other.corner : other.next},
                               {next, sameWay ? other.next : other.corner}};
      for (const auto& pair : pairs) {
        const int uvA = mesh.cornerUvIds[pair[0]], uvB = mesh.cornerUvIds[pair[1]];
        if (uvA >= 0 && uvA == uvB) sets.join(pair[0], pair[1]);
      }
    }
  }

  // Room for the copies: at most one for each touched corner beyond the
  // first at its UV.
  size_t copies = 0;
  for (int c = 0; c < cornerCount; ++c) {
    const int uv = mesh.cornerUvIds[c];
    copies += uv >= 0 && touched[uv];
  }
  for (char t : touched) copies -= static_cast<size_t>(t);
  mesh.uvs.reserve(mesh.uvs.size() + 2 * copies);

  // The first group of corners using a UV keeps it; later groups get copies.
  // Without joins every corner is a group of its own.
  std::vector<int> groupUv(sets.anyJoined() ? static_cast<size_t>(cornerCount) : 0, -1);
  std::vector<char> uvClaimed(mesh.uvs.size() / 2, 0);
  for (int c = 0; c < cornerCount; ++c) {
    const int uv = mesh.cornerUvIds[c];
    if (uv < 0 || !touched[uv]) continue;
    const int group = sets.find(c);
    int kept = groupUv.empty() ? -1 : groupUv[group];
    if (kept < 0) {
      if (!uvClaimed[uv]) {
        uvClaimed[uv] = 1;
        kept = uv;
      } else {
        kept = static_cast<int>(mesh.uvs.size() / 2);
        const float u = mesh.uvs[2 * uv], v = mesh.uvs[2 * uv + 1];
        mesh.uvs.push_back(u);
        mesh.uvs.push_back(v);
      }
      if (!groupUv.empty()) groupUv[group] = kept;
    }
    mesh.cornerUvIds[c] = kept;
  }
}

}  // namespace mayaHost
