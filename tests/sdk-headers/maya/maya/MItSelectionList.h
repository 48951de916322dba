/*
 * Walks a selection list in a loop on isDone and next, with getDependNode filling the caller's
 * MObject for the current item.
 */
#pragma once

#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>

class MItSelectionList {
 public:
  MItSelectionList(const MSelectionList& list, MFn::Type filter = MFn::kInvalid,
                   MStatus* ReturnStatus = 0);
  virtual ~MItSelectionList();
  bool isDone(MStatus* ReturnStatus = 0);
  MStatus next();
  MStatus getDependNode(MObject& depNode);

 private:
  void* f_main_iter;
};
