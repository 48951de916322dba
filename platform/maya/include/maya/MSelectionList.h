// Stand-in for the host API's selection list: an ordered list of objects.
#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

class MObject;

class MSelectionList {
 public:
  MSelectionList();
  MSelectionList(const MSelectionList& other);
  ~MSelectionList();
  MSelectionList& operator=(const MSelectionList& other);

  // Adds every node that `matchString` names, in scene order: a short name
  // (which several nodes under different parents may share), an absolute path
  // ("|group|node"), or a short-name pattern with '*' wildcards. Names nothing:
  // kNotFound and the list is unchanged.
  MStatus add(const MString& matchString, bool searchChildNamespacesToo = false);
  unsigned int length(MStatus* returnStatus = nullptr) const;

 private:
  friend class MItSelectionList;
  struct Items;
  Items* items_;
};
