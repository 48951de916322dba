// Marks the few functions the shader library exports to the renderer; every
// other symbol of the library stays hidden. DLLEXPORT, the renderer header's
// export mark, exports them from a Windows DLL; elsewhere it is empty, and the
// library is built with hidden symbols, so they are made visible here.
#pragma once

#include "shader.h"

#ifdef _WIN32
#define QUILT_SHADE_EXPORT extern "C" DLLEXPORT
#else
#define QUILT_SHADE_EXPORT extern "C" DLLEXPORT __attribute__((visibility("default")))
#endif
