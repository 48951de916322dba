// Stand-in for the host API's object type numbers, as MObject::apiType
// reports them. Only the types the plug-in compares with are named; other
// node types of the stand-in scene carry other values below 512.
//
// The numbers change between host versions, so plug-ins use them by name: the
// mesh's is that of the API version the plug-in names in MApiVersion with an
// older devkit, and a later version's with a recent one.
#pragma once

class MFn {
 public:
  enum Type {
    kInvalid = 0,
    kTransform = 110,
#if defined(QUILT_MAYA_DEVKIT_RECENT)
    kMesh = 296,
#else
    kMesh = 295,
#endif
  };
};
