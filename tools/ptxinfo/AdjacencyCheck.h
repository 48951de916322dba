// ptxinfo -c: whether every face's neighbours name it back.
#pragma once

#include <Ptexture.h>

#include <vector>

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

}  // namespace ptxinfo
