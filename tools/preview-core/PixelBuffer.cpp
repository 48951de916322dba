/*
 * Gets raw memory for large buffers: on Linux, huge-page-aligned blocks from 4 MiB up, otherwise
 * or on failure malloc. Both kinds go back through free.
 */
#include "PixelBuffer.h"

#include <algorithm>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quilt {

void* allocatePixelMemory(size_t bytes) {
  constexpr size_t kHugePage = size_t(2) << 20;
  void* memory = nullptr;
#ifdef __linux__
  if (bytes >= 2 * kHugePage) {
    // aligned_alloc wants a multiple of the alignment, so 5 MiB becomes 6.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, rounded);
    if (memory) madvise(memory, rounded, MADV_HUGEPAGE);
  }
#endif
  if (!memory) memory = std::malloc(std::max<size_t>(bytes, 1));
  if (!memory) throw std::bad_alloc();
  return memory;
}

void freePixelMemory(void* memory) noexcept { std::free(memory); }

}  // namespace quilt
