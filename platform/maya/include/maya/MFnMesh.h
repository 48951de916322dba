// Stand-in for the host API's function set for polygon meshes.
#pragma once

#include <maya/MFnDagNode.h>

class MFnMesh : public MFnDagNode {
 public:
  MFnMesh();
  explicit MFnMesh(MObject& object, MStatus* returnStatus = nullptr);
  ~MFnMesh() override;

  // Brings the function set up to date after commands changed the mesh.
  MStatus syncObject();

 private:
  bool accepts(const MObject& object) const override;
};
