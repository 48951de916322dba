#ifndef SeparableKernel_h
#define SeparableKernel_h

// A separable filter kernel laid over the texel grid of one face at one
// resolution: texel (u + a, v + b) gets weight ku[a] * kv[b]. The origin may lie
// outside the face while the kernel reaches over an edge; the kernel is then cut
// into pieces that are re-expressed in the neighbours' frames.

#include "FilterMath.h"

PTEX_NAMESPACE_BEGIN

namespace Filtering {

struct SeparableKernel {
    // Built kernels have at most 10 weights an axis; one up-res step can double
    // that for the few-weight kernels of low resolutions.
    static constexpr int kMaxWeights = 20;

    int ulog2 = 0, vlog2 = 0;  // resolution whose texel grid the kernel is in
    int u = 0, v = 0;          // texel index of the first weight on each axis
    int uw = 0, vw = 0;        // number of weights on each axis
    int rot = 0;               // quarter turns applied since it left its face whole
    float ku[kMaxWeights] = {};
    float kv[kMaxWeights] = {};

    int resU() const { return 1 << ulog2; }
    int resV() const { return 1 << vlog2; }
    bool empty() const { return uw <= 0 || vw <= 0; }

    // (sum ku) * (sum kv), each summed from index 0 upward.
    float weight() const;

    // Drops exact zeros from both ends of both axes.
    void stripZeros();

    // Halves the u (v) resolution, summing weights that fall into one coarse texel.
    void downresU();
    void downresV();
    // Doubles the u (v) resolution, halving every weight into two.
    void upresU();
    void upresV();

    // Re-expresses the kernel turned by r quarter turns counter-clockwise.
    void rotate(int r);

    // Folds the part beyond an edge onto the edge texels, or drops it when the
    // border is black. A kernel lying wholly beyond the edge becomes empty.
    void mergeRight(bool black);
    void mergeLeft(bool black);
    void mergeTop(bool black);
    void mergeBottom(bool black);

    // Moves the part beyond an edge into `piece`, expressed in the texel grid of
    // a copy of this face placed across that edge.
    void splitRight(SeparableKernel& piece);
    void splitLeft(SeparableKernel& piece);
    void splitTop(SeparableKernel& piece);
    void splitBottom(SeparableKernel& piece);

    // A piece crossing edge e from a main face into the subfaces along it (each
    // half as long, same texel size). Returns whether it lands in the subface
    // the main face's adjacency names.
    bool toSubface(int e);
    // A piece crossing edge e from a subface into a main face twice its size.
    void toMainface(int e);

    // Turns a corner piece into the same symmetric kernel for every face round a
    // vertex of high valence; returns its weight (limited against w0).
    float makeSymmetric(float w0);

    // Drops weights outside [0, resU) x [0, resV). Kernels built from sound
    // input never reach there; this keeps odd input from reading out of bounds.
    void clipToFace();

private:
    void flipU();
    void flipV();
    void swapUV();
};

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
