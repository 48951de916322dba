/*
 * Gives commands their defaults: doing, undoing and redoing answer kNotImplemented, and a command
 * is neither undoable nor has syntax.
 */
#include <maya/MPxCommand.h>

MPxCommand::MPxCommand() = default;
MPxCommand::~MPxCommand() = default;

MStatus MPxCommand::doIt(const MArgList&) { return MStatus::kNotImplemented; }
MStatus MPxCommand::undoIt() { return MStatus::kNotImplemented; }
MStatus MPxCommand::redoIt() { return MStatus::kNotImplemented; }
bool MPxCommand::isUndoable() const { return false; }
bool MPxCommand::hasSyntax() const { return false; }
