/*
 * Holds a command's arguments in order as strings, behind a pointer that stays null if its
 * allocation fails. Access to the values therefore tests that pointer first, and exceptions from
 * copying or adding are caught here.
 */
#include <maya/MArgList.h>

#include <new>
#include <vector>

struct MArgList::Args {
  std::vector<MString> values;
};

MArgList::MArgList() : args_(new (std::nothrow) Args) {}

MArgList::MArgList(const MArgList& other) : MArgList() { *this = other; }

MArgList::~MArgList() { delete args_; }

MArgList& MArgList::operator=(const MArgList& other) {
  if (this != &other && args_ && other.args_) {
    try {
      args_->values = other.args_->values;
    } catch (...) {
      // After a failed copy the list is empty, not partly filled.
      args_->values.clear();
    }
  }
  return *this;
}

unsigned int MArgList::length(MStatus* returnStatus) const {
  if (returnStatus) *returnStatus = args_ ? MStatus::kSuccess : MStatus::kFailure;
  return args_ ? static_cast<unsigned int>(args_->values.size()) : 0;
}

// On a bad index, ret keeps its old value.
MStatus MArgList::get(unsigned int index, MString& ret) const {
  if (!args_ || index >= args_->values.size()) return MStatus::kInvalidParameter;
  ret = args_->values[index];
  return MStatus::kSuccess;
}

MArgList& MArgList::addArg(const MString& arg) {
  if (args_) {
    try {
      args_->values.push_back(arg);
    } catch (...) {}
  }
  return *this;
}
