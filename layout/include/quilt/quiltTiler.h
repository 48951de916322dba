// The quiltTiler command: lays out the mesh that its one argument names (a
// mesh, or a transform whose first child is a mesh). It cannot be undone.
#pragma once

#include <maya/MArgList.h>
#include <maya/MPxCommand.h>
#include <maya/MStatus.h>

namespace quilt {

class quiltTiler : public MPxCommand {
 public:
  static constexpr const char* kCommandName = "quiltTiler";

  // The creator the host is given at registration: a new command object, as
  // an untyped pointer; the host deletes it through the virtual destructor.
  static void* creator();

  ~quiltTiler() override;
  MStatus doIt(const MArgList& args) override;
  MStatus undoIt() override;
  bool isUndoable() const override;
};

}  // namespace quilt
