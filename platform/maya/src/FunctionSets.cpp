// The function sets on scene nodes: the base, dependency nodes, DAG nodes and meshes.
#include <maya/MFnBase.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>

#include "HostState.h"
#include "NameLookup.h"

namespace {

// Attaches `set` to `object` at construction, reporting the outcome.
void attachAtConstruction(MFnBase& set, MObject& object, MStatus* returnStatus) {
  // Every attaching constructor calls this from its own body. By then the object already has the
  // class being built, so the accepts test that setObject runs can be that class's own, not
  // MFnBase's.
  const MStatus status = set.setObject(object);
  if (returnStatus) *returnStatus = status;
}

}  // namespace

MFnBase::MFnBase() = default;
MFnBase::~MFnBase() = default;

// A refused object also detaches the set: the handle it held before is replaced by a null one, so
// later calls fail instead of working on the old node.
MStatus MFnBase::setObject(MObject& object) {
  if (!accepts(object)) {
    object_ = MObject();
    return MStatus::kInvalidParameter;
  }
  object_ = object;
  return MStatus::kSuccess;
}

// The status is worked out afresh from the handle, so it can turn to kFailure after a successful
// setObject once the handle goes stale.
MObject MFnBase::object(MStatus* returnStatus) const {
  if (returnStatus) *returnStatus = object_.isNull() ? MStatus::kFailure : MStatus::kSuccess;
  return object_;
}

bool MFnBase::accepts(const MObject& object) const { return !object.isNull(); }

MFnDependencyNode::MFnDependencyNode() = default;
MFnDependencyNode::MFnDependencyNode(MObject& object, MStatus* returnStatus) {
  attachAtConstruction(*this, object, returnStatus);
}
MFnDependencyNode::~MFnDependencyNode() = default;

// Narrower than the base test: a plug-in handle is not null but has no scene node, so it is
// refused here.
bool MFnDependencyNode::accepts(const MObject& object) const {
  return HostObjectAccess::node(object) != nullptr;
}

MString MFnDependencyNode::name(MStatus* returnStatus) const {
  const mayaHost::SceneNode* node = HostObjectAccess::node(object());
  if (returnStatus) *returnStatus = node ? MStatus::kSuccess : MStatus::kFailure;
  return node ? MString(node->name.c_str()) : MString();
}

MFnDagNode::MFnDagNode() = default;
MFnDagNode::MFnDagNode(MObject& object, MStatus* returnStatus) {
  attachAtConstruction(*this, object, returnStatus);
}
MFnDagNode::~MFnDagNode() = default;

MString MFnDagNode::fullPathName(MStatus* returnStatus) const {
  const mayaHost::HostScene::State* host = mayaHost::activeHost();
  const int node = HostObjectAccess::nodeIndex(object());
  if (returnStatus) *returnStatus = host && node >= 0 ? MStatus::kSuccess : MStatus::kFailure;
  if (!host || node < 0) return MString();
  // Building the path can throw, and nothing may throw into a plug-in. The status was already set
  // to success above, so the handler has to overwrite it.
  try {
    return MString(mayaHost::nodePath(*host, node).c_str());
  } catch (...) {
    if (returnStatus) *returnStatus = MStatus::kFailure;
    return MString();
  }
}

unsigned int MFnDagNode::childCount(MStatus* returnStatus) const {
  const mayaHost::SceneNode* node = HostObjectAccess::node(object());
  if (returnStatus) *returnStatus = node ? MStatus::kSuccess : MStatus::kFailure;
  return node ? static_cast<unsigned int>(node->children.size()) : 0;
}

MObject MFnDagNode::child(unsigned int i, MStatus* returnStatus) const {
  const mayaHost::SceneNode* node = HostObjectAccess::node(object());
  // A dead handle and an index past the last child give the same kInvalidParameter. With two
  // children, 0 and 1 are valid and 2 is refused.
  if (!node || i >= node->children.size()) {
    if (returnStatus) *returnStatus = MStatus::kInvalidParameter;
    return MObject();
  }
  if (returnStatus) *returnStatus = MStatus::kSuccess;
  // A node was found, which implies an active host, so activeHost() needs no null check here.
  return HostObjectAccess::nodeObject(*mayaHost::activeHost(), node->children[i]);
}

MFnMesh::MFnMesh() = default;
MFnMesh::MFnMesh(MObject& object, MStatus* returnStatus) {
  attachAtConstruction(*this, object, returnStatus);
}
MFnMesh::~MFnMesh() = default;

bool MFnMesh::accepts(const MObject& object) const {
  return HostObjectAccess::mesh(object) != nullptr;
}

MStatus MFnMesh::syncObject() {
  mayaHost::HostScene::State* host = mayaHost::activeHost();
  // The handle is tested first, so a call on a bad handle does not use up an injected failure.
  if (!host || !HostObjectAccess::mesh(object())) return MStatus::kFailure;
  return host->failsNow(mayaHost::HostOperation::syncObject) ? MStatus::kFailure
                                                             : MStatus::kSuccess;
}
