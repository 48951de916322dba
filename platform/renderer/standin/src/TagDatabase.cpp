/*
 * Hands out numbered tags for texts and counts the pins on each. Every access adds a pin that one
 * unpin takes away, so pinned() returns to zero once the calls balance.
 */
#include "TagDatabase.h"

#include <cstdio>

namespace quilt::renderer {

miTag TagDatabase::add(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{text, 0});
  // The size after the push is the tag: the first text gets 1, stored at index 0. Equal texts get
  // separate tags.
  return static_cast<miTag>(entries_.size());
}

// Callers must already hold mutex_, which is not recursive.
TagDatabase::Entry* TagDatabase::find(miTag tag) {
  if (tag == miNULLTAG || tag > entries_.size()) return nullptr;
  return &entries_[tag - 1];
}

const char* TagDatabase::access(miTag tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = find(tag);
  if (!entry) {
    char text[96];
    std::snprintf(text, sizeof text, "mi_db_access of tag %u, which names nothing", tag);
    reportFault_(text);
    return nullptr;
  }
  ++entry->pins;
  return entry->text.c_str();
}

void TagDatabase::unpin(miTag tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* entry = find(tag);
  if (!entry || entry->pins == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "mi_db_unpin of tag %u, which is not pinned", tag);
    reportFault_(text);
    return;
  }
  --entry->pins;
}

int TagDatabase::pinned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int pins = 0;
  for (const Entry& entry : entries_) pins += entry.pins;
  return pins;
}

}  // namespace quilt::renderer
