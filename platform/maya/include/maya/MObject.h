// Stand-in for the host API's generic object handle. It refers to a node of
// the host's scene or to a loaded plug-in; a default-constructed one is null.
// Handles are checked on every use, so a stale one behaves as null.
#pragma once

#include <maya/MFn.h>

class MObject {
 public:
  MObject() = default;
  MObject(const MObject&) = default;
  MObject& operator=(const MObject&) = default;
  ~MObject() = default;

  MFn::Type apiType() const;
  bool isNull() const;
  bool operator==(const MObject& other) const;
  bool operator!=(const MObject& other) const { return !(*this == other); }

 private:
  friend struct HostObjectAccess;

  unsigned int kind_ = 0;   // 0 null, 1 scene node, 2 plug-in
  unsigned int scene_ = 0;  // serial of the scene the handle belongs to
  unsigned int index_ = 0;  // node or plug-in number within that scene
};
