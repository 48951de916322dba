/*
 * Declares static calls that run a command string or show a message.
 */
#pragma once

#include <maya/MIntArray.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

class MGlobal {
 public:
  static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                bool undoEnabled = false);
  /* Overload resolution turns on the second argument: an MIntArray lvalue selects this form, a
     bool the one above. */
  static MStatus executeCommand(const MString& command, MIntArray& result,
                                bool displayEnabled = false, bool undoEnabled = false);
  static void displayInfo(const MString& theMessage);
  static void displayWarning(const MString& theWarning);
  static void displayError(const MString& theError);
};
