// The plug-in's entry points and API version: the only names it exports.
//
// The SDK's plug-in header would define MApiVersion itself; it is defined
// here instead, explicitly.
#define MNoVersionString

#include "quilt/quiltTiler.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#if defined(_WIN32)
#define QUILT_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILT_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(__clang__)
// The host looks the entry points up by plain name and calls them as C++.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// The characters themselves, not a pointer: the host reads the array.
QUILT_PLUGIN_EXPORT const char MApiVersion[] = "201000";

QUILT_PLUGIN_EXPORT MStatus initializePlugin(MObject object) {
  try {
    MFnPlugin plugin(object, "Brenvolt", "9.0", "Any");
    return plugin.registerCommand(quilt::quiltTiler::kCommandName, quilt::quiltTiler::creator);
  } catch (...) {
    return MStatus(MStatus::kFailure);
  }
}

QUILT_PLUGIN_EXPORT MStatus uninitializePlugin(MObject object) {
  try {
    MFnPlugin plugin(object, "Unknown", "Unknown", "Any");
    plugin.deregisterCommand(quilt::quiltTiler::kCommandName);  // not reported: unloading goes on
  } catch (...) {
  }
  return MStatus(MStatus::kSuccess);
}
