// Stand-in for the host API's basic definitions: the export mark of plug-in
// entry points and the small fixed-size types.
#pragma once

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef float float2[2];
