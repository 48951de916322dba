// Stand-in for the host API's function-set base: a function set operates on
// the one object it is attached to.
#pragma once

#include <maya/MObject.h>
#include <maya/MStatus.h>

class MFnBase {
 public:
  MFnBase();
  virtual ~MFnBase();
  MFnBase(const MFnBase&) = delete;
  MFnBase& operator=(const MFnBase&) = delete;

  // Attaches the set to `object`; fails, leaving the set empty, when the
  // object is not of a type the set handles.
  virtual MStatus setObject(MObject& object);
  MObject object(MStatus* returnStatus = nullptr) const;

 private:
  // Whether this function set can operate on `object`; each function set
  // overrides it.
  virtual bool accepts(const MObject& object) const;

  MObject object_;
};
