#ifndef FaceChecks_h
#define FaceChecks_h

// Guards shared by the filters against face records no sound file holds.

#include "FilterInternal.h"
#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// Larger faces cannot be stored; the limit keeps every texel index in int range.
constexpr int kMaxFaceLog2 = 20;

inline bool isUsableRes(Ptex::Res res)
{
    return res.ulog2 >= 0 && res.vlog2 >= 0 && res.ulog2 <= kMaxFaceLog2 && res.vlog2 <= kMaxFaceLog2;
}

// The neighbour across edge e of f, or -1, also for ids beyond the file's
// numFaces faces. Inline: the corner walks call it for every face round a vertex.
inline int neighbourOf(const Ptex::FaceInfo& f, int e, int numFaces)
{
    int a = f.adjface(e);
    return a >= 0 && a < numFaces ? a : -1;
}

// Face visits allowed in one evaluation; sound meshes need a few dozen at most,
// malformed adjacency could otherwise loop.
constexpr int kMaxFaceVisits = 512;

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
