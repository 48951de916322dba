// Marks the few functions the shader library exports to the renderer; every
// other symbol of the library stays hidden.
#pragma once

#ifdef _WIN32
#define QUILT_SHADE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILT_SHADE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
