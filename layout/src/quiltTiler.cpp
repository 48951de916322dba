#include "quilt/quiltTiler.h"

#include "quilt/LayOutFaceTiles.h"

#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MGlobal.h>
#include <maya/MItSelectionList.h>
#include <maya/MObject.h>
#include <maya/MSelectionList.h>
#include <maya/MString.h>

#include <new>

namespace quilt {

void* quiltTiler::creator() { return new (std::nothrow) quiltTiler; }

quiltTiler::~quiltTiler() = default;

MStatus quiltTiler::doIt(const MArgList& args) {
  // Nothing may throw into the host; nothing below is expected to.
  try {
    MStatus status = MStatus::kSuccess;
    if (args.length() != 1) {
      MGlobal::displayError("Only 1 poly object");
      return MStatus(MStatus::kFailure);
    }

    MObject object;
    MFnDagNode dagFn;
    MSelectionList selection;
    MString name;
    if (args.get(0, name) == MStatus::kSuccess) selection.add(name);
    // A misspelt name must not pass for a finished layout.
    if (selection.length() == 0) {
      MGlobal::displayError("No object matches name: " + name);
      return MStatus(MStatus::kFailure);
    }

    // The name may stand for several objects; they are laid out in list order.
    MItSelectionList items(selection, MFn::kInvalid, &status);
    for (; !items.isDone(); items.next()) {
      if (items.getDependNode(object) != MStatus::kSuccess) {
        MGlobal::displayError("Error getting Depend Node");
        return MStatus(MStatus::kFailure);
      }
      // A transform stands for its first child, one level down only.
      if (object.apiType() == MFn::kTransform) {
        dagFn.setObject(object);
        object = dagFn.child(0);
      }
      if (object.apiType() != MFn::kMesh) {
        MGlobal::displayError("Only Polys!");
        return MStatus(MStatus::kFailure);
      }
      status = layOutFaceTiles(object);
    }
    return status;
  } catch (...) {
    return MStatus(MStatus::kFailure);
  }
}

MStatus quiltTiler::undoIt() { return MStatus(MStatus::kSuccess); }

bool quiltTiler::isUndoable() const { return false; }

}  // namespace quilt
