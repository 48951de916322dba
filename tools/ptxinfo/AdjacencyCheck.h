// ptxinfo -c: whether every face's neighbours name it back, and, when the
// file carries its mesh in its meta data, whether they are the neighbours
// the mesh's shared edges give.
#pragma once

#include <Ptexture.h>

#include <string>
#include <vector>

#include "ObjMesh.h"

namespace ptxinfo {

struct BadEdge {
  int face;
  int edge;
};

// Every edge whose neighbour does not lead back to it, in face and edge
// order. Edge e of face f names face g across its edge a; it is consistent
// when edge a of g names f across e, or, where f is a subface and g is not,
// when g names another subface that borders f: a main face edge beside two
// subfaces names only the first of them.
std::vector<BadEdge> findBadAdjacency(PtexTexture& texture);

// An edge whose neighbour in the file is not the one the mesh gives it;
// face -1 where there is none.
struct MeshMismatch {
  int face, edge;
  int fileFace, fileEdge;
  int meshFace, meshEdge;
};

struct MeshComparison {
  bool compared = false;
  std::string notComparedBecause;  // when not compared
  std::vector<MeshMismatch> mismatches;
};

// Face i is polygon i. In a quad file each polygon is laid out in its face
// as the bake lays it out (a triangle in the lower-left half, its diagonal
// unlinked); in a triangle file every polygon must be a triangle, and face
// edge e runs from its corner e to e+1. A mesh with another number of
// polygons than the file has faces follows some other layout (such as one
// that splits polygons into subfaces) and is not compared.
MeshComparison compareWithMesh(PtexTexture& texture, const quilt::ObjMesh& mesh);

}  // namespace ptxinfo
