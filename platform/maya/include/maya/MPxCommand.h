// Stand-in for the host API's base class of plug-in commands. The host makes
// one object per use of a command through the registered creator, calls
// doIt with the unparsed arguments, and deletes it through the destructor.
#pragma once

#include <maya/MArgList.h>
#include <maya/MStatus.h>

class MPxCommand {
 public:
  MPxCommand();
  virtual ~MPxCommand();

  virtual MStatus doIt(const MArgList& args);  // base: kNotImplemented
  virtual MStatus undoIt();                    // base: kNotImplemented
  virtual MStatus redoIt();                    // base: kNotImplemented
  virtual bool isUndoable() const;             // base: false
  virtual bool hasSyntax() const;              // base: false
};
