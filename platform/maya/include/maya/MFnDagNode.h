// Stand-in for the host API's function set for nodes of the DAG hierarchy.
#pragma once

#include <maya/MFnDependencyNode.h>

class MFnDagNode : public MFnDependencyNode {
 public:
  MFnDagNode();
  explicit MFnDagNode(MObject& object, MStatus* returnStatus = nullptr);
  ~MFnDagNode() override;

  // The node's absolute path from the world ("|group|node"), which names it
  // in MEL commands even where its short name is not unique.
  MString fullPathName(MStatus* returnStatus = nullptr) const;

  unsigned int childCount(MStatus* returnStatus = nullptr) const;
  // Child number `i`, in the order children were added; a null object (type
  // kInvalid) and kInvalidParameter when there is no such child.
  MObject child(unsigned int i, MStatus* returnStatus = nullptr) const;
};
