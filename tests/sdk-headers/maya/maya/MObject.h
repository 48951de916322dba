/*
 * Declares a copyable object handle that reports its type and whether it is null.
 */
#pragma once

#include <maya/MFn.h>

class MObject {
 public:
  MObject();
  MObject(const MObject&);
  ~MObject();
  MObject& operator=(const MObject&);
  MFn::Type apiType() const;
  bool isNull() const;

 private:
  void* fPtr;
};
