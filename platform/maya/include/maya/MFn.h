// Stand-in for the host API's object type numbers, as MObject::apiType
// reports them. Only the types the plug-in compares with are named; other
// node types of the stand-in scene carry other values below 512.
#pragma once

class MFn {
 public:
  enum Type {
    kInvalid = 0,
    kTransform = 110,
    kMesh = 295,
    kLastStandInType = 511,
  };
};
