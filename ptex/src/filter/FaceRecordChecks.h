#pragma once

// Guards shared by the filters against face records no sound file holds.

#include "FilterInternal.h"
#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// Larger faces cannot be stored; the limit keeps every texel index in int range.
constexpr int kMaxFaceLog2 = 20;

inline bool isUsableRes(Ptex::Res res) {
  // Negative sizes turn into huge unsigned ones, so one comparison an axis does.
  return unsigned(res.ulog2) <= unsigned(kMaxFaceLog2) &&
         unsigned(res.vlog2) <= unsigned(kMaxFaceLog2);
}

// The neighbour across edge e of f, or -1, also for ids beyond the file's
// numFaces faces. Inline: the corner walks call it for every face round a vertex.
inline int neighbourOf(const Ptex::FaceInfo& f, int e, int numFaces) {
  int a = f.adjface(e);
  // Negative ids fail as huge unsigned ones; numFaces is positive here, as
  // every lookup's own face lies below it.
  return unsigned(a) < unsigned(numFaces) ? a : -1;
}

// Face visits allowed in one evaluation; sound meshes need a few dozen at most,
// malformed adjacency could otherwise loop.
constexpr int kMaxFaceVisits = 512;

}  // namespace Filtering

PTEX_NAMESPACE_END
