/*
 * Adds a node's name to the base function set, with a constructor that takes the object directly.
 */
#pragma once

#include <maya/MFnBase.h>
#include <maya/MString.h>

class MFnDependencyNode : public MFnBase {
 public:
  MFnDependencyNode();
  MFnDependencyNode(MObject& object, MStatus* ReturnStatus = 0);
  virtual ~MFnDependencyNode();
  MString name(MStatus* ReturnStatus = 0) const;
};
