// The selection list and its iterator.
#include <maya/MItSelectionList.h>
#include <maya/MSelectionList.h>

#include "HostState.h"
#include "NameLookup.h"

#include <new>
#include <vector>

// Holds handles, not nodes, so an entry can turn null while it is still in the list.
struct MSelectionList::Items {
  std::vector<MObject> objects;
};

// If memory runs out items_ stays null instead of the constructor throwing, which is why the
// methods test it before use.
MSelectionList::MSelectionList() : items_(new (std::nothrow) Items) {}

MSelectionList::MSelectionList(const MSelectionList& other) : MSelectionList() { *this = other; }

MSelectionList::~MSelectionList() { delete items_; }

MSelectionList& MSelectionList::operator=(const MSelectionList& other) {
  if (this != &other && items_ && other.items_) {
    try {
      items_->objects = other.items_->objects;
    } catch (...) {
      // A vector copy that throws may leave its target in any valid state, so the list is emptied
      // to give a known result.
      items_->objects.clear();
    }
  }
  return *this;
}

MStatus MSelectionList::add(const MString& matchString, bool /*searchChildNamespacesToo*/) {
  const mayaHost::HostScene::State* host = mayaHost::activeHost();
  if (!host || !items_) return MStatus::kFailure;
  try {
    const std::vector<int> nodes = mayaHost::matchNodes(*host, matchString.asChar());
    if (nodes.empty()) return MStatus::kNotFound;
    // One pattern can add several nodes. Duplicates are not filtered, so adding the same name
    // twice gives two entries.
    for (int node : nodes) items_->objects.push_back(HostObjectAccess::nodeObject(*host, node));
    return MStatus::kSuccess;
  } catch (...) {
    return MStatus::kFailure;
  }
}

unsigned int MSelectionList::length(MStatus* returnStatus) const {
  if (returnStatus) *returnStatus = items_ ? MStatus::kSuccess : MStatus::kFailure;
  return items_ ? static_cast<unsigned int>(items_->objects.size()) : 0;
}

MItSelectionList::MItSelectionList(const MSelectionList& list, MFn::Type filter,
                                   MStatus* returnStatus)
    : list_(list), filter_(filter), position_(0) {
  const bool ready = list_.items_ != nullptr && list.items_ != nullptr;
  if (returnStatus) *returnStatus = ready ? MStatus::kSuccess : MStatus::kFailure;
  // Moves to the first item that passes the filter, so isDone and getDependNode are right before
  // any call to next.
  skipFiltered();
}

MItSelectionList::~MItSelectionList() = default;

bool MItSelectionList::isDone(MStatus* returnStatus) {
  if (returnStatus) *returnStatus = MStatus::kSuccess;
  return !list_.items_ || position_ >= list_.items_->objects.size();
}

MStatus MItSelectionList::next() {
  if (isDone()) return MStatus::kFailure;
  // Must step first: skipFiltered begins at the current item and would stop there again.
  ++position_;
  skipFiltered();
  return MStatus::kSuccess;
}

MStatus MItSelectionList::getDependNode(MObject& depNode) {
  mayaHost::HostScene::State* host = mayaHost::activeHost();
  if (!host || isDone()) return MStatus::kFailure;
  // Asked only when there is an item to return, so calls past the end never reach the injected
  // failure.
  if (host->failsNow(mayaHost::HostOperation::getDependNode)) return MStatus::kFailure;
  const MObject& item = list_.items_->objects[position_];
  // An entry that has gone null fails and leaves depNode untouched; the position stays, so the
  // caller can go on with next.
  if (item.isNull()) return MStatus::kFailure;
  depNode = item;
  return MStatus::kSuccess;
}

void MItSelectionList::skipFiltered() {
  // kInvalid as the filter means that every item is visited. With any other filter the type must
  // match exactly, and handles that no longer resolve to a node are skipped because their type
  // reads as kInvalid.
  if (filter_ == MFn::kInvalid || !list_.items_) return;
  while (position_ < list_.items_->objects.size() &&
         list_.items_->objects[position_].apiType() != filter_)
    ++position_;
}
