// Stand-in for the host API's list of a command's unparsed arguments.
#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

class MArgList {
 public:
  MArgList();
  MArgList(const MArgList& other);
  ~MArgList();
  MArgList& operator=(const MArgList& other);

  unsigned int length(MStatus* returnStatus = nullptr) const;
  // Fails (kInvalidParameter) for an index past the end, leaving `ret` as it was.
  MStatus get(unsigned int index, MString& ret) const;
  MArgList& addArg(const MString& arg);

 private:
  struct Args;
  Args* args_;
};
