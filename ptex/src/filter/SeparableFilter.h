#pragma once

// Bilinear, box, Gaussian and bicubic filters on quad meshes. The kernel is
// built in the evaluated face's texel grid, cut at the face's edges, and each
// piece is carried into the neighbour (or round a corner vertex) it falls in.

#include "FaceRecordChecks.h"
#include "FaceSource.h"
#include "KernelFunction.h"
#include "MemoizedEval.h"
#include "ReusableFilter.h"
#include "SeparableKernel.h"
#include "TexelAccumulation.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class SeparableFilter final : public MemoizedEval<SeparableFilter, ReusableFilter> {
 public:
  enum class Shape { bilinear, box, width4 };

  SeparableFilter(const FilterRecipe& recipe, const PtexTexture::Info& info, Shape shape,
                  KernelFunction::Choice k);
  PTEX_FILTER_STORAGE(SeparableFilter)

  void release() override;

 private:
  friend class MemoizedEval<SeparableFilter, ReusableFilter>;

  // Working state of one eval: the accumulators and the running normaliser.
  struct Pass {
    float* acc;
    float* temp;  // contributions of a rotated piece, before the tangent-vector turn
    ChannelRange ch;
    float weight;
    int visitsLeft;
  };

  ~SeparableFilter() override = default;

  // Evaluates channels ch of the lookup into result; false if nothing was
  // written. Inline in the memo's lookup, its one caller: the common lookups
  // then need no call between the memo and the kernel.
  bool evalChannels(float* result, const ChannelRange& ch, int faceid, const float* args);
  // The same for every texture, face and border mode (evalChannels settles
  // the commonest ones itself).
  PTEX_FILTER_NOINLINE bool evalChannelsAny(float* result, const ChannelRange& ch, int faceid,
                                            const float* args);
  // The box lookup, as evalChannels has it, when its footprint is at most
  // one texel of the face on both axes and its kernel the 2 x 2 that
  // FineBoxKernel.h sums from `texels`, the face's at full resolution (res): 1
  // or 0, as evalChannels returns true or false; else -1 and nothing written.
  int evalFineBox(float* result, const ChannelRange& ch, const uint8_t* texels, Ptex::Res res,
                  float u, float v, float uWidth, float vWidth) const;
  // The built kernel's texels gathered over the faces it reaches, and the
  // normalised result; `texels` are its face's packed texels when it lies
  // within that face.
  PTEX_FILTER_NOINLINE bool applyKernel(float* result, const ChannelRange& ch, int faceid,
                                        const Ptex::FaceInfo& f, SeparableKernel& k,
                                        const void* texels);

  // True for a box whose counts on either axis follow the position (buildBoxAxis).
  bool buildKernel(SeparableKernel& k, float u, float v, float uw, float vw,
                   Ptex::Res faceRes) const;
  // The packed texels a kernel lying within its main face reads, or null when
  // it reaches past the face or the face is not held as one packed image;
  // `fullRes` are the face's at faceRes, as packedTexels gave them. The
  // first texel of each row is asked of the memory at once, so that fetching
  // them overlaps the work before the reading.
  const void* texelsWithinFace(int faceid, const SeparableKernel& k, Ptex::Res faceRes,
                               const void* fullRes) const;
  // Whether a kernel within its face reads rows of 1 to 8 texels of all four
  // channels of a uint8 texture, which sumPackedRgba8 sums in a register: the
  // accumulation, normalisation and result of the general path, as it gives them.
  bool packedRgba8(const ChannelRange& ch, const SeparableKernel& k) const;
  bool sumPackedRgba8(float* result, const void* texels, const SeparableKernel& k) const;
  // sumPackedRgba8 for a box kernel of 1 to 3 weights an axis whose 3 x 3
  // texels from its origin lie within the image (fitsThreeByThree), in one
  // shape whatever its counts.
  static bool fitsThreeByThree(const SeparableKernel& k);
  bool sumPackedRgba8Box3(float* result, const void* texels, const SeparableKernel& k) const;
  void splitAndApply(Pass& pass, SeparableKernel& k, int faceid, const Ptex::FaceInfo& f) const;
  // The commonest kernel at an edge: reaching past exactly one edge of a main
  // face into a main neighbour at no turn, both held as packed images at the
  // kernel's resolution. Gathers what splitAndApply would, in the same order,
  // without cutting the kernel into copies; false (nothing gathered) otherwise.
  bool applyAcrossOneEdge(Pass& pass, const SeparableKernel& k, int faceid,
                          const Ptex::FaceInfo& f) const;
  // The edges a kernel may reach past, in the order splitAndApply cuts their
  // pieces off, and the corners at the top and bottom of each (those of the
  // right and left pieces, which take their corner parts with them).
  struct EdgeSide {
    int edge;
    int topCorner, bottomCorner;
  };
  static constexpr EdgeSide kEdgeSides[4] = {
      {Ptex::e_right, 2, 1}, {Ptex::e_left, 3, 0}, {Ptex::e_top, -1, -1}, {Ptex::e_bottom, -1, -1}};
  // Cuts the part of k past `edge` of f off into piece, for the neighbour
  // across it, and returns true; without a neighbour, folds it back into k
  // (dropped at a black border) and returns false.
  bool cutAtEdge(SeparableKernel& k, const Ptex::FaceInfo& f, int edge,
                 SeparableKernel& piece) const;
  // A piece cut off at the left or right edge: its top and bottom corner parts
  // (where `past` says the kernel reached) go to the corner faces where the top
  // or bottom neighbour exists, else fold back.
  void applySideCorners(Pass& pass, SeparableKernel& piece, int faceid, const Ptex::FaceInfo& f,
                        const bool* past, const EdgeSide& side) const;
  // Kernels of one texel a face (ulog2 = vlog2 = 0) on a main face f, among
  // main faces, where only per-face weights matter; false (and nothing
  // gathered) when the general path must run.
  bool applyWholeFaceKernel(Pass& pass, const SeparableKernel& k, int faceid,
                            const Ptex::FaceInfo& f) const;
  struct WholeFaceWalk;  // its steps and their shared state
  // Its commonest case, four main faces round a vertex of valence 4; false
  // (and nothing gathered) for any other.
  bool applyFourFaceKernel(Pass& pass, const SeparableKernel& k, int faceid,
                           const Ptex::FaceInfo& f) const;
  void crossEdge(Pass& pass, SeparableKernel& k, int faceid, const Ptex::FaceInfo& f,
                 int edge) const;
  void applyToCorner(Pass& pass, SeparableKernel& k, int faceid, const Ptex::FaceInfo& f,
                     int corner) const;
  void applyToCornerFace(Pass& pass, SeparableKernel& k, const Ptex::FaceInfo& f, int corner,
                         int cornerFace, const Ptex::FaceInfo& g, int cornerEdge) const;
  void apply(Pass& pass, SeparableKernel& k, int faceid, const Ptex::FaceInfo& f) const;
  // A piece that reached its face through quarter turns gathers into pass.temp and
  // is turned back into the accumulators; any other gathers straight into them.
  bool turnsPiece(const Pass& pass, const SeparableKernel& k) const {
    return tanvec_ && pass.ch.count >= 2 && k.rot > 0;
  }
  float* beginPiece(Pass& pass, const SeparableKernel& k) const;
  void endPiece(Pass& pass, const SeparableKernel& k, const float* target) const;
  void applyTiled(Pass& pass, const SeparableKernel& k, PtexFaceData* data, float* target) const;

  int neighbour(const Ptex::FaceInfo& f, int e) const { return neighbourOf(f, e, numFaces_); }

  FaceSource faces_;
  Ptex::DataType dt_;
  bool uBlack_, vBlack_;
  bool uPeriodic_, vPeriodic_;
  bool tanvec_;
  bool clampBorders_;  // neither border mode black nor periodic
  Shape shape_;
  size_t pixelSize_;
  KernelFunction k_;
};

}  // namespace Filtering

PTEX_NAMESPACE_END
