#pragma once

// The neighbourhood-constant flag: set on a constant face whose neighbours
// round every vertex are constant with the same value, so filters can return
// the constant without gathering a kernel.

#include "Ptexture.h"

#include <vector>

PTEX_NAMESPACE_BEGIN

struct NeighborhoodContext {
  MeshType meshType;
  BorderMode uBorderMode;
  BorderMode vBorderMode;
  int pixelSize;
};

// Sets FaceInfo::flag_nbconstant on every qualifying face of `faces`; `constData`
// holds one pixel per face. Neighbour ids outside the face range never qualify.
void setNeighborhoodConstantFlags(std::vector<FaceInfo>& faces, const uint8_t* constData,
                                  const NeighborhoodContext& context);

PTEX_NAMESPACE_END
