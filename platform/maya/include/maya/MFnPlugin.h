// Stand-in for the host API's function set for a loaded plug-in, through
// which its entry points register commands.
#pragma once

#include <maya/MFnBase.h>
#include <maya/MString.h>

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

 protected:
  bool accepts(const MObject& object) const override;
};
