// The sections ptxinfo prints for an open texture, in the layout that users
// of the Ptex tool of that name and their scripts know.
#pragma once

#include <Ptexture.h>

#include <cstdio>

namespace ptxinfo {

// "meshType: quad" ... "numMetaKeys: 2".
void printHeader(std::FILE* out, PtexTexture& texture);

// "meta:" and one entry a key in index order: "  KEY type=TYPE" and the
// values (strings quoted, int8 values as characters, arrays of more than ten
// values ten to a line).
void printMetaData(std::FILE* out, PtexMetaData& metaData);

// "face 3:  res: 3 2 (8 x 4)  adjface: ...  adjedge: ...  flags: ...".
void printFaceInfo(std::FILE* out, int faceId, const Ptex::FaceInfo& info);

// "  tiling: ntiles = 4, res = 6 6 (64 x 64)", "(untiled)" or "(constant)".
void printTiling(std::FILE* out, PtexTexture& texture, int faceId);

// "  data (U x V):" and one line a texel, channels as floats; or
// "  data (U x V), const: ..." for constant data. The face's full
// resolution, then each of the next `levels` - 1 halvings that exist.
void printFaceData(std::FILE* out, PtexTexture& texture, int faceId, int levels);

}  // namespace ptxinfo
