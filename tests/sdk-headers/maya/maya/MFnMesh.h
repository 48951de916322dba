/*
 * Adds syncObject to the DAG node functions for a mesh.
 */
#pragma once

#include <maya/MFnDagNode.h>

class MFnMesh : public MFnDagNode {
 public:
  MFnMesh();
  MFnMesh(MObject& object, MStatus* ReturnStatus = 0);
  virtual ~MFnMesh();
  MStatus syncObject();
};
