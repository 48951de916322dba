#pragma once
// A recent devkit's plug-in header: the older one's, and the entry points
// declared with C++ linkage.

#include_next <maya/MFnPlugin.h>

#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MTypes.h>

PLUGIN_EXPORT MStatus initializePlugin(MObject obj);
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj);
