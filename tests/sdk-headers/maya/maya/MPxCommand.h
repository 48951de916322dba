/*
 * Declares the base class of commands, whose virtual methods a plug-in overrides to supply
 * behaviour.
 */
#pragma once

#include <maya/MArgList.h>
#include <maya/MStatus.h>

class MPxCommand {
 public:
  MPxCommand();
  virtual ~MPxCommand();
  virtual MStatus doIt(const MArgList& args);
  virtual MStatus undoIt();
  virtual MStatus redoIt();
  virtual bool isUndoable() const;
  virtual bool hasSyntax() const;

 private:
  void* instance;
};
