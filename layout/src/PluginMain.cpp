// The plug-in's entry points and API version: the only names it exports.
//
// The host looks the entry points up by their plain names, initializePlugin
// and uninitializePlugin. Recent devkits also declare them in MFnPlugin.h as
// C++ functions, exported through PLUGIN_EXPORT; older devkits declare
// neither. So the entry points are defined here as C++ functions, which a
// recent devkit's declarations export under their C++ names and which stay
// hidden otherwise, and each is exported under its plain name as well, by an
// extern "C" function of another C++ name whose symbol carries the plain
// name. The same source builds against either devkit.
//
// The SDK's plug-in header would define MApiVersion itself; it is defined
// here instead, explicitly.
#define MNoVersionString

#include "quilt/quiltTiler.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

#if defined(__clang__)
// The host looks the entry points up by plain name and calls them as C++.
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// The characters themselves, not a pointer: the host reads the array.
extern "C" PLUGIN_EXPORT const char MApiVersion[] = "201000";

MStatus initializePlugin(MObject obj) {
  try {
    MFnPlugin plugin(obj, "Brenvolt", "9.0", "Any");
    return plugin.registerCommand(quilt::quiltTiler::kCommandName, quilt::quiltTiler::creator);
  } catch (...) {
    return MStatus(MStatus::kFailure);
  }
}

MStatus uninitializePlugin(MObject obj) {
  try {
    MFnPlugin plugin(obj, "Unknown", "Unknown", "Any");
    plugin.deregisterCommand(quilt::quiltTiler::kCommandName);  // not reported: unloading goes on
  } catch (...) {}
  return MStatus(MStatus::kSuccess);
}

// The plain names. A C++ function and an extern "C" one may not share a name,
// so these carry names of their own and get the plain ones as their symbols.
extern "C" {
PLUGIN_EXPORT MStatus quiltTilerInitializePlugin(MObject obj) __asm__("initializePlugin");
PLUGIN_EXPORT MStatus quiltTilerUninitializePlugin(MObject obj) __asm__("uninitializePlugin");
}

MStatus quiltTilerInitializePlugin(MObject obj) { return initializePlugin(obj); }

MStatus quiltTilerUninitializePlugin(MObject obj) { return uninitializePlugin(obj); }
