/*
 * Declares a selection list, filled by match string and walked by MItSelectionList.
 */
#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

class MSelectionList {
 public:
  MSelectionList();
  ~MSelectionList();
  MStatus add(const MString& matchString, const bool searchChildNamespacesToo = false);
  unsigned int length(MStatus* ReturnStatus = 0) const;

 private:
  void* list;
};
