/*
 * Adds a path name and indexed children to a node; child returns an MObject, which can start
 * another function set.
 */
#pragma once

#include <maya/MFnDependencyNode.h>

class MFnDagNode : public MFnDependencyNode {
 public:
  MFnDagNode();
  MFnDagNode(MObject& object, MStatus* ReturnStatus = 0);
  virtual ~MFnDagNode();
  MString fullPathName(MStatus* ReturnStatus = 0) const;
  unsigned int childCount(MStatus* ReturnStatus = 0) const;
  MObject child(unsigned int i, MStatus* ReturnStatus = 0) const;
};
