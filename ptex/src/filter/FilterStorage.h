#pragma once

// Memory for filter objects. A renderer asks for and releases a filter for
// every shading sample, so released filters' blocks are kept per thread and
// reused instead of going back to the heap each time, and the last released
// filter can be kept whole for the thread's next request (park).

#include "FilterInternal.h"
#include "Ptexture.h"
#include "util/FastThreadLocal.h"

#include <cstddef>

namespace PTEX_FILTER_HIDDEN PtexFilterStorage {

// Every filter class fits in one block of this size.
constexpr std::size_t kBlockSize = 384;

void* allocate(std::size_t size);
void deallocate(void* block);

// The thread's parked filter: one released filter kept whole, so that the
// thread's next request for the same filter takes it back instead of building
// one. Only ReusableFilter's classes park. park() keeps `filter` and returns the
// filter the caller must now delete (the one parked before, or `filter`
// itself once the thread is exiting), or null. At thread exit the parked
// filter is released.
PtexFilter* parkAny(PtexFilter* filter);

#if defined(_WIN32)
// A thread's record holds the slot there (FilterStorage.cpp).
PtexFilter* parked();
void unpark();
inline PtexFilter* park(PtexFilter* filter) { return parkAny(filter); }
#else
// Read inline: getFilter looks at the slot on every request, and every
// release parks. tParkReady is set once the thread's clean-up is registered,
// and cleared while the thread ends.
PTEX_FAST_TLS extern thread_local PtexFilter* tParked;
PTEX_FAST_TLS extern thread_local bool tParkReady;
inline PtexFilter* parked() { return tParked; }
inline void unpark() { tParked = nullptr; }
inline PtexFilter* park(PtexFilter* filter) {
  if (!tParkReady) return parkAny(filter);
  PtexFilter* before = tParked;
  tParked = filter;
  return before;
}
#endif

}  // namespace PtexFilterStorage

// Gives a filter class its new/delete from the per-thread blocks.
#define PTEX_FILTER_STORAGE(Class)                                                          \
  static void* operator new(std::size_t size) { return PtexFilterStorage::allocate(size); } \
  static void operator delete(void* p) { PtexFilterStorage::deallocate(p); }
