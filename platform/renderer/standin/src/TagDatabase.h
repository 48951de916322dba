// The renderer's database, reduced to strings: each tag names one text, and
// accesses pin it until unpinned.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "shader.h"

namespace quilt::renderer {

class TagDatabase {
 public:
  using FaultReporter = std::function<void(const std::string&)>;
  explicit TagDatabase(FaultReporter reportFault) : reportFault_(std::move(reportFault)) {}

  miTag add(const std::string& text);
  // The text of `tag`, pinned; null (and a fault) for a tag that names nothing.
  const char* access(miTag tag);
  void unpin(miTag tag);
  int pinned() const;

 private:
  struct Entry {
    std::string text;
    int pins = 0;
  };
  Entry* find(miTag tag);

  FaultReporter reportFault_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // tag t is entries_[t - 1]; a deque keeps texts in place
};

}  // namespace quilt::renderer
