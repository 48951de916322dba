/*
 * Declares the common base of the function sets, which take their MObject through the virtual
 * setObject.
 */
#pragma once

#include <maya/MObject.h>
#include <maya/MStatus.h>

class MFnBase {
 public:
  virtual ~MFnBase();
  virtual MStatus setObject(MObject& object);
  MObject object(MStatus* ReturnStatus = 0) const;

 protected:
  MFnBase();

 private:
  void* f_ptr;
};
