#pragma once

// File access used when the application supplies no PtexInputHandler: POSIX
// descriptors read with pread (on Windows, file handles read at an offset), so
// handles carry their own position and nothing is shared between them.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

// The process-wide default handler (stateless, thread-safe).
PtexInputHandler& defaultInputHandler();

// Reads `size` bytes at `pos` through a handle of the default handler without
// using or moving its position: safe on several threads at once, as long as
// the handle stays open. Returns the bytes read.
size_t defaultHandlerReadAt(PtexInputHandler::Handle handle, void* buffer, size_t size,
                            int64_t pos);

PTEX_NAMESPACE_END
