#pragma once

// An elliptical Gaussian over the triangular texels of a triangle face: the
// centre, bounds on the three barycentric coordinates, and the quadratic form
// Q(u, v) = A u^2 + B u v + C v^2 whose level set Q = 1 bounds the kernel.

#include "FilterInternal.h"
#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

struct TriangleKernel {
  int reslog2 = 0;
  float u = 0, v = 0;                    // centre
  float u1 = 0, u2 = 0, v1 = 0, v2 = 0;  // bounds of u, v and w = 1 - u - v
  float w1 = 0, w2 = 0;
  float A = 0, B = 0, C = 0;

  // From the footprint vectors, width and blur, for a face of 2^faceLog2 texels a side.
  static TriangleKernel build(float u, float v, float uw1, float vw1, float uw2, float vw2,
                              float width, float blur, int faceLog2);

  // Re-expresses the kernel in the frame of the face across edge e, whose
  // shared edge is its edge ae. Other (e, ae) pairs leave it as it is.
  void crossEdge(int e, int ae);
};

}  // namespace Filtering

PTEX_NAMESPACE_END
