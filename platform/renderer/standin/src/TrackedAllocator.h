// The renderer's memory: every block remembers the source file and line that
// asked for it, so that leaks and double releases can be reported by origin.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "quilt/renderer/RendererStandIn.h"

namespace quilt::renderer {

class TrackedAllocator {
 public:
  using FaultReporter = std::function<void(const std::string&)>;
  explicit TrackedAllocator(FaultReporter reportFault) : reportFault_(std::move(reportFault)) {}
  ~TrackedAllocator();

  // A block of `size` bytes filled with a non-zero pattern, so that a caller
  // that forgets to write it reads garbage and not a lucky zero.
  void* allocate(const char* file, int line, size_t size);
  // Frees a block this allocator handed out; anything else is a fault and is
  // left alone. A null block is ignored.
  void release(const char* file, int line, void* block);

  std::vector<Allocation> outstanding() const;

 private:
  struct Origin {
    std::string file;
    int line;
  };
  struct Block {
    size_t size;
    Origin allocatedAt;
  };

  FaultReporter reportFault_;
  mutable std::mutex mutex_;
  std::unordered_map<void*, Block> live_;
  // Where each freed address was released, until the address is handed out again.
  std::unordered_map<void*, Origin> released_;
};

}  // namespace quilt::renderer
