/*
 * Wraps malloc and free with two maps under one mutex: blocks now live, and addresses already
 * released. A release moves an address from the first to the second, which is how a repeated
 * release is told from a foreign pointer.
 */
#include "TrackedAllocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quilt::renderer {

namespace {

constexpr unsigned char kFreshBlockPattern = 0xcd;

std::string originText(const char* file, int line) {
  char text[512];
  std::snprintf(text, sizeof text, "%s:%d", file ? file : "(no file)", line);
  return text;
}

}  // namespace

// Frees what is still live without reporting it, so leaks must be read through outstanding()
// beforehand.
TrackedAllocator::~TrackedAllocator() {
  for (auto& entry : live_) std::free(entry.first);
}

void* TrackedAllocator::allocate(const char* file, int line, size_t size) {
  // A zero-size request still gets a real one-byte block with its own address, recorded as size 0.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  std::memset(block, kFreshBlockPattern, size);
  std::lock_guard<std::mutex> lock(mutex_);
  // malloc may reuse a freed address; its old release entry must go.
  released_.erase(block);
  live_[block] = Block{size, Origin{file ? file : "", line}};
  return block;
}

void TrackedAllocator::release(const char* file, int line, void* block) {
  if (!block) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = live_.find(block);
  if (found == live_.end()) {
    auto before = released_.find(block);
    char text[1200];
    if (before != released_.end()) {
      std::snprintf(text, sizeof text, "double release at %s of a block already released at %s",
                    originText(file, line).c_str(),
                    originText(before->second.file.c_str(), before->second.line).c_str());
    } else {
      std::snprintf(text, sizeof text, "release at %s of a block the renderer did not hand out",
                    originText(file, line).c_str());
    }
    reportFault_(text);
    return;
  }
  live_.erase(found);
  released_[block] = Origin{file ? file : "", line};
  // Freed under the lock, so a thread that malloc gives this address records it only after this
  // release is written down.
  std::free(block);
}

std::vector<Allocation> TrackedAllocator::outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Allocation> blocks;
  for (const auto& entry : live_) {
    blocks.push_back(Allocation{entry.first, entry.second.size, entry.second.allocatedAt.file,
                                entry.second.allocatedAt.line});
  }
  return blocks;
}

}  // namespace quilt::renderer
