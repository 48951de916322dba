/*
 * Tests the adjacency recorded in a Ptex file in two ways. One follows an edge to its neighbour
 * and asks whether that neighbour leads back, with an allowance for a main face beside subfaces.
 * The other sets the file's neighbours against those computed from a mesh, once polygon count and
 * shape are known to fit. Both go by face, then edge, so the findings come out in that order, and
 * both leave printing to the caller.
 */
#include "AdjacencyCheck.h"

#include "MeshAdjacency.h"

namespace ptxinfo {

namespace {

int edgeCount(PtexTexture& texture) { return texture.meshType() == Ptex::mt_triangle ? 3 : 4; }

// Whether subface `sibling` borders subface `face` across one of its edges.
bool borders(const Ptex::FaceInfo& face, int sibling, int edges) {
  for (int e = 0; e < edges; ++e) {
    if (face.adjface(e) == sibling) return true;
  }
  return false;
}

bool leadsBack(PtexTexture& texture, int faceId, int edge, int edges) {
  const Ptex::FaceInfo& face = texture.getFaceInfo(faceId);
  const int neighbourId = face.adjface(edge);
  if (neighbourId < 0) return true;  // a border edge
  const int neighbourEdge = face.adjedge(edge);
  // Checked before the lookup below, so a neighbour number past the last face is reported as a bad
  // edge instead of being used as an index. In a triangle file edges is 3, so edge number 3 is
  // refused too.
  if (neighbourId >= texture.numFaces() || neighbourEdge >= edges) return false;
  const Ptex::FaceInfo& neighbour = texture.getFaceInfo(neighbourId);
  const int back = neighbour.adjface(neighbourEdge);
  // Naming the right face is not enough: if face 2 edge 1 names face 5 edge 3, then face 5 edge 3
  // must name face 2 and edge 1.
  if (back == faceId) return neighbour.adjedge(neighbourEdge) == edge;
  // A subface beside a main face: the main face names the first subface on
  // that edge, which must be this one's sibling and name the main face too.
  if (!face.isSubface() || neighbour.isSubface() || back < 0 || back >= texture.numFaces())
    return false;
  const Ptex::FaceInfo& sibling = texture.getFaceInfo(back);
  // The sibling is looked at across the edge the main face names, so a sibling that touches this
  // subface but faces another main face does not pass.
  return sibling.isSubface() && borders(face, back, edges) &&
         sibling.adjface(neighbour.adjedge(neighbourEdge)) == neighbourId;
}

}  // namespace

std::vector<BadEdge> findBadAdjacency(PtexTexture& texture) {
  std::vector<BadEdge> bad;
  const int edges = edgeCount(texture);
  for (int f = 0; f < texture.numFaces(); ++f) {
    for (int e = 0; e < edges; ++e) {
      if (!leadsBack(texture, f, e, edges)) bad.push_back({f, e});
    }
  }
  return bad;
}

MeshComparison compareWithMesh(PtexTexture& texture, const quilt::ObjMesh& mesh) {
  MeshComparison comparison;
  const bool triangles = texture.meshType() == Ptex::mt_triangle;
  if (mesh.polygonCount() != texture.numFaces()) {
    comparison.notComparedBecause = "it has " + std::to_string(mesh.polygonCount()) +
                                    " polygons and the file " + std::to_string(texture.numFaces()) +
                                    " faces";
    return comparison;
  }
  // The loop runs for triangle files only; in a quad file polygons of other corner counts go on to
  // computeAdjacency.
  for (int p = 0; triangles && p < mesh.polygonCount(); ++p) {
    if (mesh.cornerCount(p) != 3) {
      comparison.notComparedBecause = "its polygon " + std::to_string(p) + " has " +
                                      std::to_string(mesh.cornerCount(p)) +
                                      " corners, and the file is of triangles";
      return comparison;
    }
  }
  const std::vector<quilt::FaceAdjacency> expected = quilt::computeAdjacency(
      mesh, nullptr, triangles ? quilt::FaceShape::triangle : quilt::FaceShape::quad);
  const int edges = edgeCount(texture);
  for (int f = 0; f < texture.numFaces(); ++f) {
    const Ptex::FaceInfo& face = texture.getFaceInfo(f);
    for (int e = 0; e < edges; ++e) {
      // Any negative neighbour becomes -1, and below an edge without a neighbour gets edge 0 on
      // both sides, so a leftover edge number on a border is no mismatch.
      const int fileFace = face.adjface(e) < 0 ? -1 : face.adjface(e);
      const int meshFace = expected[size_t(f)].faces[e];
      const int fileEdge = fileFace < 0 ? 0 : face.adjedge(e);
      const int meshEdge = meshFace < 0 ? 0 : expected[size_t(f)].edges[e];
      if (fileFace != meshFace || fileEdge != meshEdge)
        comparison.mismatches.push_back({f, e, fileFace, fileEdge, meshFace, meshEdge});
    }
  }
  comparison.compared = true;
  return comparison;
}

}  // namespace ptxinfo
