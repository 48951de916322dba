// Stand-in for the host API's iterator over a selection list.
#pragma once

#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>

class MItSelectionList {
 public:
  // `filter` kInvalid keeps every item; any other type keeps items of that type.
  MItSelectionList(const MSelectionList& list, MFn::Type filter = MFn::kInvalid,
                   MStatus* returnStatus = nullptr);
  ~MItSelectionList();
  MItSelectionList(const MItSelectionList&) = delete;
  MItSelectionList& operator=(const MItSelectionList&) = delete;

  bool isDone(MStatus* returnStatus = nullptr);
  MStatus next();
  MStatus getDependNode(MObject& depNode);

 private:
  void skipFiltered();

  MSelectionList list_;
  MFn::Type filter_;
  unsigned int position_;
};
