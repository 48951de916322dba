// Buffers of plain values, as large as a picture or a mesh's triangles,
// that the threads of a render fill side by side.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quilt {

// Memory for large buffers that many threads fill at once: on Linux in
// huge pages where the system allows, so that filling them takes few page
// faults and freeing them few unmappings. Throws std::bad_alloc.
void* allocatePixelMemory(size_t bytes);
void freePixelMemory(void* memory) noexcept;

// An allocator that leaves trivial elements uninitialised: a render's
// workers write every pixel of their own tiles, so the buffers need no
// clearing first, and each page is first touched by the thread that fills it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocatePixelMemory(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { freePixelMemory(p); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using PixelBuffer = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace quilt
