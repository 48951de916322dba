#pragma once

// The filter of triangle meshes for every type but point: an elliptical
// Gaussian evaluated on the triangular texels, carried across triangle edges
// into the neighbours and normalised by the weight it actually gathered.

#include "FaceRecordChecks.h"
#include "FilterStorage.h"
#include "MemoizedEval.h"
#include "TexelAccumulation.h"
#include "TriangleKernel.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class TriangleFilter final : public MemoizedEval<TriangleFilter, PtexFilter> {
 public:
  TriangleFilter(PtexTexture* tx, const PtexTexture::Info& info);
  PTEX_FILTER_STORAGE(TriangleFilter)

  void release() override;

 private:
  friend class MemoizedEval<TriangleFilter, PtexFilter>;
  struct Pass;

  ~TriangleFilter() override = default;

  // Evaluates channels ch of the lookup into result; false if nothing was written.
  bool evalChannels(float* result, const ChannelRange& ch, int faceid, const float* args);

  void splitAndApply(Pass& pass, TriangleKernel& k, int faceid, const Ptex::FaceInfo& f) const;
  void apply(Pass& pass, TriangleKernel k, int faceid, const Ptex::FaceInfo& f) const;
  int neighbour(const Ptex::FaceInfo& f, int e) const { return neighbourOf(f, e, numFaces_); }

  PtexTexture* tx_;
  Ptex::DataType dt_;
};

}  // namespace Filtering

PTEX_NAMESPACE_END
