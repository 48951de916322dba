// Stand-in for the host API's function set for a loaded plug-in, through
// which its entry points register commands.
//
// Recent devkits also declare the plug-in's two entry points here, with C++
// linkage; older ones, of the API version the plug-in names in MApiVersion,
// declare neither. The stand-in is built as either (CMake option
// QUILT_MAYA_DEVKIT).
#pragma once

#include <maya/MFnBase.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

class MSyntax;

typedef void* (*MCreatorFunction)();
typedef MSyntax (*MCreateSyntaxFunction)();

class MFnPlugin : public MFnBase {
 public:
  MFnPlugin();
  // Attaches to the plug-in object that the host passed to an entry point and
  // records the vendor, version and required API version texts.
  explicit MFnPlugin(MObject& object, const char* vendor = "Unknown",
                     const char* version = "Unknown", const char* requiredApiVersion = "Any",
                     MStatus* returnStatus = nullptr);
  ~MFnPlugin() override;

  // Fails when the name is taken or not a valid command name, the creator is
  // null, or a syntax creator is given (this host has no syntax objects).
  MStatus registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                          MCreateSyntaxFunction createSyntaxFunction = nullptr);
  // Fails when this plug-in has no command of that name.
  MStatus deregisterCommand(const MString& commandName);

 private:
  bool accepts(const MObject& object) const override;
};

#if defined(QUILT_MAYA_DEVKIT_RECENT)
PLUGIN_EXPORT MStatus initializePlugin(MObject obj);
PLUGIN_EXPORT MStatus uninitializePlugin(MObject obj);
#endif
