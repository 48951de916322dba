/*
 * Replaces the global new and delete so that the heap use of the whole test executable is counted.
 * Each new form goes through allocate, which checks the cap while armed, stores the size in front
 * of the block and updates the shared atomic counters; each delete form reads that size back to
 * lower the live total.
 */
#include "AllocationCap.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace quilt::ptexreader {

namespace {

// Each block carries its size in front; 16 bytes keep the block aligned as malloc's.
constexpr size_t kHeader = 16;

std::atomic<bool> armed{false};
std::atomic<size_t> singleLimit{0};
std::atomic<size_t> liveLimit{0};
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> largest{0};
// Per thread, so a sweep worker that passes the cap names its own case, not another worker's.
thread_local const char* context = nullptr;

// Lifts value to candidate unless it is already as high. A failed exchange reloads seen: with 100
// stored and candidate 150, another thread's 200 ends the loop and stays.
void raise(std::atomic<size_t>& value, size_t candidate) {
  size_t seen = value.load(std::memory_order_relaxed);
  while (candidate > seen &&
         !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {}
}

[[noreturn]] void overCap(size_t size, size_t held) {
  // No allocation from here on: plain stdio on a fixed text.
  fprintf(stderr,
          "allocation of %zu bytes with %zu held passes the cap (%zu single, %zu live) while "
          "reading %s\n",
          size, held, singleLimit.load(), liveLimit.load(), context ? context : "(no case)");
  fflush(stderr);
  abort();
}

void* allocate(size_t size, bool nothrow) {
  if (armed.load(std::memory_order_relaxed)) {
    // Includes the new request: with 250 MiB live and a 256 MiB limit, 10 MiB more ends the
    // process, even for the nothrow forms.
    const size_t held = live.load(std::memory_order_relaxed) + size;
    if (size > singleLimit.load(std::memory_order_relaxed) ||
        held > liveLimit.load(std::memory_order_relaxed))
      overCap(size, held - size);
  }
  void* block = malloc(size + kHeader);
  if (!block) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  *static_cast<size_t*>(block) = size;
  // fetch_add returns the total before the addition, hence the second + size.
  raise(peak, live.fetch_add(size, std::memory_order_relaxed) + size);
  raise(largest, size);
  return static_cast<char*>(block) + kHeader;
}

void deallocate(void* p) {
  // Deleting null is legal, and null has no header to read.
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  live.fetch_sub(*static_cast<size_t*>(block), std::memory_order_relaxed);
  free(block);
}

}  // namespace

// Limits go in before the flag: they start at zero, so arming first would abort on the next
// non-empty allocation. Blocks already held count towards the live limit.
void armAllocationCap(const AllocationLimits& limits) {
  singleLimit = limits.single;
  liveLimit = limits.live;
  armed = true;
}

void disarmAllocationCap() { armed = false; }
void setAllocationContext(const char* text) { context = text; }
// Never reset, so the figure covers the process so far, not one fixture.
size_t peakLiveBytes() { return peak.load(); }
size_t largestAllocation() { return largest.load(); }

}  // namespace quilt::ptexreader

// The replaceable global forms; the aligned ones stay the library's own.
void* operator new(size_t size) { return quilt::ptexreader::allocate(size, false); }
void* operator new[](size_t size) { return quilt::ptexreader::allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return quilt::ptexreader::allocate(size, true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return quilt::ptexreader::allocate(size, true);
}
void operator delete(void* p) noexcept { quilt::ptexreader::deallocate(p); }
void operator delete[](void* p) noexcept { quilt::ptexreader::deallocate(p); }
// The size passed in is ignored; the header holds it.
void operator delete(void* p, size_t) noexcept { quilt::ptexreader::deallocate(p); }
void operator delete[](void* p, size_t) noexcept { quilt::ptexreader::deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { quilt::ptexreader::deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  quilt::ptexreader::deallocate(p);
}
