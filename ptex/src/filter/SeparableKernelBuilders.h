#pragma once

// One axis of a separable kernel at a time: from the sample coordinate and the
// footprint width on that axis (in face units) to the kernel resolution, the
// first texel index and the weights.

#include "KernelFunction.h"
#include "SeparableKernel.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

struct KernelAxis {
  int log2;   // kernel resolution on this axis
  int first;  // texel index of weights[0]
  int count;
  float* weights;  // room for SeparableKernel::kMaxWeights
};

// Bilinear and box never look wider than one face.
inline float clampedWidth(float width, int faceLog2) {
  return maxf(minf(width, 1.0f), recip2(faceLog2));
}

// faceLog2 is the face's size on the axis; the width is first raised to one texel
// of it. Inline, as the filter builds two axes on every lookup.
inline void buildBilinearAxis(KernelAxis& axis, float x, float width, int faceLog2) {
  float w = clampedWidth(width, faceLog2);
  axis.log2 = resFromWidth(w);
  float p = x * float(1 << axis.log2) - 0.5f;
  float fl = floorSmall(p);
  float frac = p - fl;
  axis.first = truncToInt(fl);
  axis.count = 2;
  axis.weights[0] = 1.0f - frac;
  axis.weights[1] = frac;
}

// Returns whether it took the general steps (the width neither the whole face
// nor one texel of it): the box then spans 1 to 2 texels of its level, 2 or 3
// weights as the position falls.
inline bool buildBoxAxis(KernelAxis& axis, float x, float width, int faceLog2) {
  // The two ends of the width's range are the commonest footprints. Each gets
  // the same values as the general steps below (there w is 1, or one texel of
  // the face, and w * res is 1), without the chain of dependent steps that
  // finds the level from the width.
  float a, b;
  bool general = false;
  if (width >= 1.0f) {
    axis.log2 = 0;
    a = x - 0.5f;
    b = x + 0.5f;
  } else if (width <= recip2(faceLog2)) {
    axis.log2 = faceLog2;
    const float c = x * float(1 << faceLog2);
    a = c - 0.5f;
    b = c + 0.5f;
  } else {
    float w = clampedWidth(width, faceLog2);
    axis.log2 = resFromWidth(w);
    float res = float(1 << axis.log2);
    float c = x * res;
    float s = w * res;
    a = c - 0.5f * s;
    b = c + 0.5f * s;
    general = true;
  }
  float fa = floorSmall(a);
  float cb = ceilSmall(b);
  axis.first = truncToInt(fa);
  axis.count = truncToInt(cb) - axis.first;
  // Texels cut by the box edges get the covered fraction; whole ones weigh 1.
  float f1 = 1.0f - (a - fa);
  float f2 = 1.0f - (cb - b);
  // The box spans less than two texels of its level, so 1 to 3 weights;
  // written with no branch on the count, which follows the position.
  float* kw = axis.weights;
  kw[1] = 1.0f;
  for (int i = 2; i < axis.count - 1; i++) kw[i] = 1.0f;
  kw[axis.count - 1] = f2;
  const float one = (f1 + f2) - 1.0f;
  kw[0] = axis.count == 1 ? one : f1;
  return general;
}

// buildWidth4Axis for every footprint but one texel of a face of 8 texels or more.
void buildWidth4AxisWide(KernelAxis& axis, float x, float width, int faceLog2, bool lerp,
                         const KernelFunction& k);

// Gaussian and bicubic family: four filter widths wide, with the wide-footprint
// cases at widths 0.25, 0.5 and 1. Inline in the filter, which builds both axes
// in turn.
PTEX_FILTER_ALWAYS_INLINE void buildWidth4Axis(KernelAxis& axis, float x, float width, int faceLog2,
                                               bool lerp, const KernelFunction& k) {
  if (width <= recip2(faceLog2) && faceLog2 >= 3) {
    // One texel of the face (the commonest fine footprint), inline: what the
    // general steps give with r = faceLog2, lerp2 = 0 and w * res = 1,
    // without the chain of dependent steps (three of them divisions) that
    // leads there. (The width, raised to one texel, is under 1 here.)
    axis.log2 = faceLog2;
    const float p = x * float(1 << faceLog2) - 0.5f;
    const int a = truncToInt(ceilSmall(p - 2.0f));
    const int b = truncToInt(ceilSmall(p + 2.0f));
    axis.first = a;
    axis.count = b - a;
    if (axis.count == 4)
      k.fillFourUnit(axis.weights, float(a) - p);
    else
      k.fill(axis.weights, axis.count, float(a) - p, 1.0f);
    return;
  }
  buildWidth4AxisWide(axis, x, width, faceLog2, lerp, k);
}

}  // namespace Filtering

PTEX_NAMESPACE_END
