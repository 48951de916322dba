#ifndef PtexWriterFaceChecks_h
#define PtexWriterFaceChecks_h

// Rules every writer applies to a face before storing it.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

// The error message for writing `info` as face `faceid`, or null when it may
// be written. `stored` is the resolution already held for that face.
const char* faceWriteError(int faceid, int nfaces, const FaceInfo& info, const Res& stored,
                           MeshType mt, int pixelSize, const void* data);

// The face info as stored: quads keep only the subface flag of the
// application's, triangles none and no fourth edge; `flags` is added.
FaceInfo storedFaceInfo(const FaceInfo& info, MeshType mt, uint8_t flags);

PTEX_NAMESPACE_END

#endif
