#pragma once
// Second host API headers, independent of platform/maya: an older devkit,
// declaring what the plug-in uses and nothing more (sdk_headers tests).

#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef float float2[2];
