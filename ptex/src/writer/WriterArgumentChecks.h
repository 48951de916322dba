#pragma once

// The checks on what the application hands a writer: the texture's attributes
// when a writer opens, and each face before it is stored.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

// Checks the attributes every writer validates first; on failure sets `error`.
bool checkWriterFormat(MeshType mt, DataType dt, int nchannels, int alphachan, int nfaces,
                       String& error);

// The error message for writing `info` as face `faceid`, or null when it may
// be written. `stored` is the resolution already held for that face.
const char* faceWriteError(int faceid, int nfaces, const FaceInfo& info, const Res& stored,
                           MeshType mt, int pixelSize, const void* data);

PTEX_NAMESPACE_END
