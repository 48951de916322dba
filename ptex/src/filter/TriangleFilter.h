#ifndef TriangleFilter_h
#define TriangleFilter_h

// The filter of triangle meshes for every type but point: an elliptical
// Gaussian evaluated on the triangular texels, carried across triangle edges
// into the neighbours and normalised by the weight it actually gathered.

#include "EvalMemo.h"
#include "FaceChecks.h"
#include "FilterStorage.h"
#include "TexelAccumulation.h"
#include "TriangleKernel.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class TriangleFilter final : public PtexFilter {
public:
    TriangleFilter(PtexTexture* tx, const PtexTexture::Info& info);
    PTEX_FILTER_STORAGE(TriangleFilter)

    void release() override;
    void eval(float* result, int firstchan, int nchannels, int faceid, float u, float v,
              float uw1, float vw1, float uw2, float vw2, float width, float blur) override;

private:
    // eval for the lookups evalAnswered leaves: evaluated, through the memo.
    PTEX_FILTER_NOINLINE void evalLookup(float* result, int firstchan, int nchannels, const EvalMemo::Key& key);
    struct Pass;

    ~TriangleFilter() override = default;

    // Evaluates channels ch of the lookup into result; false if nothing was written.
    bool evalChannels(float* result, const ChannelRange& ch, int faceid, const float* args);

    void splitAndApply(Pass& pass, TriangleKernel& k, int faceid, const Ptex::FaceInfo& f) const;
    void apply(Pass& pass, TriangleKernel k, int faceid, const Ptex::FaceInfo& f) const;
    int neighbour(const Ptex::FaceInfo& f, int e) const { return neighbourOf(f, e, _numFaces); }

    PtexTexture* _tx;
    Ptex::DataType _dt;
    int _numFaces;
    bool _memoize;
    ChannelRange _allChannels;  // every channel, as evalUnanswered takes it; count is the channel count
    EvalMemo _memo;
};

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
