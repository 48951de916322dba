/*
 * Declares the function set through which a plug-in registers and deregisters its commands by
 * name.
 */
#pragma once

#include <maya/MFnBase.h>
#include <maya/MString.h>

/* The forward declaration is enough, because a function pointer type may name an incomplete return
   type. */
class MSyntax;
typedef void* (*MCreatorFunction)();
typedef MSyntax (*MCreateSyntaxFunction)();

class MFnPlugin : public MFnBase {
 public:
  MFnPlugin();
  MFnPlugin(MObject& object, const char* vendor = "Unknown", const char* version = "Unknown",
            const char* requiredApiVersion = "Any", MStatus* ReturnStatus = 0);
  virtual ~MFnPlugin();
  MStatus registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                          MCreateSyntaxFunction createSyntaxFunction = 0);
  MStatus deregisterCommand(const MString& commandName);
};
