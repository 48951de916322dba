#ifndef SeparableKernelBuilders_h
#define SeparableKernelBuilders_h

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

// faceLog2 is the face's size on the axis; the width is first raised to one texel of it.
void buildBilinearAxis(KernelAxis& axis, float x, float width, int faceLog2);
void buildBoxAxis(KernelAxis& axis, float x, float width, int faceLog2);
// Gaussian and bicubic family: four filter widths wide, with the wide-footprint
// cases at widths 0.25, 0.5 and 1.
void buildWidth4Axis(KernelAxis& axis, float x, float width, int faceLog2, bool lerp,
                     const KernelFunction& k);

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
