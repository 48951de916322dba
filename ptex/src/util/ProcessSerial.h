#pragma once

// Numbers unique among the objects of this process that take one, never 0. An
// object that remembers another by its serial tells that it is still the very
// one it met, where a pointer alone may name a new object made at a freed
// one's address (readers and caches carry one).

#include "PtexVersion.h"

#include <atomic>
#include <cstdint>

PTEX_NAMESPACE_BEGIN

inline uint64_t nextProcessSerial() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

PTEX_NAMESPACE_END
