// A cap on the heap of the damage sweep: the test executable replaces the
// global operator new with one that counts the bytes it holds and ends the
// process, naming the case being read, when one allocation or all of them
// together pass the cap. A damaged size field that makes the library reserve
// memory for data the file does not hold is caught here, on any build.
#pragma once

#include <cstddef>

namespace quilt::ptexreader {

struct AllocationLimits {
  size_t single;  // largest one allocation
  size_t live;    // most bytes held at once
};

// Counting runs always; the cap only between arm and disarm.
void armAllocationCap(const AllocationLimits& limits);
void disarmAllocationCap();

// What the calling thread is doing, printed if the cap is passed. The text
// must stay valid while it is set.
void setAllocationContext(const char* text);

size_t peakLiveBytes();
size_t largestAllocation();

}  // namespace quilt::ptexreader
