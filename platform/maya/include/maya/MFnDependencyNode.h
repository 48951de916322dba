// Stand-in for the host API's function set for any scene node.
#pragma once

#include <maya/MFnBase.h>
#include <maya/MString.h>

class MFnDependencyNode : public MFnBase {
 public:
  MFnDependencyNode();
  explicit MFnDependencyNode(MObject& object, MStatus* returnStatus = nullptr);
  ~MFnDependencyNode() override;

  // The node's short name, as MEL commands name it.
  MString name(MStatus* returnStatus = nullptr) const;

 private:
  bool accepts(const MObject& object) const override;
};
