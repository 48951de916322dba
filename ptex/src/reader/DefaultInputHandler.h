#ifndef PtexDefaultInputHandler_h
#define PtexDefaultInputHandler_h

// File access used when the application supplies no PtexInputHandler: POSIX
// descriptors read with pread (on Windows, file handles read at an offset), so
// handles carry their own position and nothing is shared between them.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

// The process-wide default handler (stateless, thread-safe).
PtexInputHandler& defaultInputHandler();

PTEX_NAMESPACE_END

#endif
