// Stand-in for the host API's global functions: running MEL commands and
// writing to the script editor.
#pragma once

#include <maya/MIntArray.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

class MGlobal {
 public:
  // Runs a MEL command. `displayEnabled` echoes it to the script editor;
  // `undoEnabled` puts it on the undo queue.
  static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                bool undoEnabled = false);
  // Runs a MEL command whose result is a list of ints, which replaces `result`.
  static MStatus executeCommand(const MString& command, MIntArray& result,
                                bool displayEnabled = false, bool undoEnabled = false);

  static void displayInfo(const MString& theMessage);
  static void displayWarning(const MString& theMessage);
  static void displayError(const MString& theMessage);
};
