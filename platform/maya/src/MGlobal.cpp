/*
 * Carries a plug-in's script commands and messages to the active host. Both executeCommand
 * overloads share one helper that echoes, runs and then logs the text, and the display functions
 * share another. With no active host, commands fail and messages are dropped.
 */
#include <maya/MGlobal.h>

#include "HostState.h"
#include "MelCommands.h"

namespace {

MStatus execute(const MString& command, MIntArray* result, bool displayEnabled, bool undoEnabled) {
  mayaHost::HostScene::State* host = mayaHost::activeHost();
  if (!host) return MStatus::kFailure;
  try {
    const std::string text = command.asChar();
    // Echoed before the run, so it precedes any message the command itself shows.
    if (displayEnabled) host->show(mayaHost::MessageKind::echo, text.c_str());
    const MStatus status = mayaHost::runMelCommand(*host, text, result);
    // Logged after the run because the entry holds the outcome; a command that returns a failure
    // is logged too. undoEnabled is only recorded and does not change the run.
    host->commands.push_back({text, displayEnabled, undoEnabled, status == MStatus::kSuccess});
    return status;
  } catch (...) {
    return MStatus::kFailure;  // nothing throws back into the plug-in
  }
}

void display(mayaHost::MessageKind kind, const MString& message) {
  if (mayaHost::HostScene::State* host = mayaHost::activeHost()) host->show(kind, message.asChar());
}

}  // namespace

MStatus MGlobal::executeCommand(const MString& command, bool displayEnabled, bool undoEnabled) {
  return execute(command, nullptr, displayEnabled, undoEnabled);
}

MStatus MGlobal::executeCommand(const MString& command, MIntArray& result, bool displayEnabled,
                                bool undoEnabled) {
  return execute(command, &result, displayEnabled, undoEnabled);
}

void MGlobal::displayInfo(const MString& theMessage) {
  display(mayaHost::MessageKind::info, theMessage);
}

void MGlobal::displayWarning(const MString& theMessage) {
  display(mayaHost::MessageKind::warning, theMessage);
}

void MGlobal::displayError(const MString& theMessage) {
  display(mayaHost::MessageKind::error, theMessage);
}
