// Ptex face adjacency from a polygon mesh's shared edges.
//
// Every polygon becomes one face of a quad-mesh Ptex file, laid out as the
// face-tile encoding lays it out: a quad's corners 0..3 at (0,0), (1,0),
// (1,1), (0,1), so face edge e runs from corner e to corner e+1 (bottom,
// right, top, left). A triangle fills the lower-left half of its face with
// corners 0, 1, 2 at (0,0), (1,0), (0,1): its edge 0->1 is the face's bottom
// edge and its edge 2->0 the face's left edge, which run the same way as a
// quad's edges 0 and 3. Its edge 1->2 is the face's diagonal, not a face
// edge: a filter leaving the face through the right or top edge would land
// beside corner 1 or corner 2, far from the neighbour across the diagonal,
// so those two face edges are borders and the neighbour across the diagonal
// is not linked either (adjacency must be mutual). A shared edge is linked
// only where it is a triangle's leg (or a quad's edge) on both sides. The
// bake fills the face's upper-right half with the surface beyond the
// diagonal (see neighboursAcrossDiagonals), so filters that reach across the
// diagonal see what lies beyond it.
//
// A triangle-mesh Ptex file lays a mesh of triangles out its own way: each
// triangle is a triangular face whose edge e runs from corner e to corner
// e+1, so every edge of it can be linked (FaceShape::triangle).
//
// An edge links two faces only when exactly two polygons share it and they
// run along it in opposite directions; an edge of three or more polygons, or
// one whose two polygons disagree in winding (a mirror, which Ptex adjacency
// cannot express), is a border on every side.
#pragma once

#include <vector>

#include "ObjMesh.h"

namespace quilt {

struct FaceAdjacency {
  int faces[4] = {-1, -1, -1, -1};  // neighbour across face edge e, -1 at borders
  int edges[4] = {0, 0, 0, 0};      // that neighbour's face edge (0 at borders)
};

struct AdjacencyReport {
  int nonManifoldEdges = 0;  // shared by three or more polygons
  int flippedEdges = 0;      // shared by two polygons of opposite winding
  int sharedEdges = 0;       // shared by two polygons of the same winding
  // Of those, the ones left unlinked: a triangle's diagonal on one side or
  // both, or an edge of a polygon that is not laid out.
  int unlinkedEdges = 0;
};

// The polygon on the other side of a triangle's diagonal (its edge from
// corner 1 to corner 2), and that polygon's edge there; -1 when the diagonal
// is a border or is shared in a way adjacency cannot express.
struct DiagonalNeighbour {
  int polygon = -1;
  int polygonEdge = -1;
};

// The faces of the file: quads (the quad mesh type, as the bake writes) or
// triangles (the triangle mesh type).
enum class FaceShape { quad, triangle };

// The face edge (0..3) that polygon edge k (from corner k to k+1) becomes, or
// -1 when it is none: in quad faces, a triangle's diagonal, or any edge of a
// polygon that is neither a triangle nor a quad; in triangle faces, any edge
// of a polygon that is not a triangle.
int faceEdgeOfPolygonEdge(int cornerCount, int polygonEdge, FaceShape shape = FaceShape::quad);

std::vector<FaceAdjacency> computeAdjacency(const ObjMesh& mesh, AdjacencyReport* report = nullptr,
                                            FaceShape shape = FaceShape::quad);

// For each polygon: the neighbour across its diagonal when it is a triangle
// (for every other polygon, none).
std::vector<DiagonalNeighbour> neighboursAcrossDiagonals(const ObjMesh& mesh);

}  // namespace quilt
