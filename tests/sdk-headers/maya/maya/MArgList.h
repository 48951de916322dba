/*
 * Declares a command's argument list, whose entries are read by index into a caller's MString.
 */
#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

class MArgList {
 public:
  unsigned int length(MStatus* ReturnStatus = 0) const;
  MStatus get(unsigned int index, MString& ret) const;

 private:
  void* fArgList;
};
