/*
 * Keeps ints in one heap block that the array owns. Growth by append and assignment goes through
 * setLength, which leaves the old contents in place when memory runs out, while a read or write
 * past the end aborts the process.
 */
#include <maya/MIntArray.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void indexPastEnd(unsigned int index, unsigned int length) {
  std::fprintf(stderr, "MIntArray: index %u read past the end of an array of length %u\n", index,
               length);
  std::abort();
}

}  // namespace

MIntArray::MIntArray() : data_(nullptr), length_(0), capacity_(0) {}

MIntArray::MIntArray(const MIntArray& other) : MIntArray() { *this = other; }

MIntArray::~MIntArray() { std::free(data_); }

MIntArray& MIntArray::operator=(const MIntArray& other) {
  if (this == &other) return *this;
  if (!setLength(other.length_)) return *this;
  if (length_ > 0) std::memcpy(data_, other.data_, sizeof(int) * length_);
  return *this;
}

unsigned int MIntArray::length() const { return length_; }

int MIntArray::operator[](unsigned int index) const {
  // The index is unsigned, so a negative int arrives as a huge value and this one test catches it
  // too.
  if (index >= length_) indexPastEnd(index, length_);
  return data_[index];
}

int& MIntArray::operator[](unsigned int index) {
  if (index >= length_) indexPastEnd(index, length_);
  return data_[index];
}

MStatus MIntArray::append(int element) {
  // At the largest length, length_ + 1 would wrap to 0 and empty the array.
  if (length_ == 0xffffffffu) return MStatus::kFailure;
  const unsigned int oldLength = length_;
  if (!setLength(length_ + 1)) return MStatus::kFailure;
  data_[oldLength] = element;
  return MStatus::kSuccess;
}

MStatus MIntArray::setLength(unsigned int length) {
  if (length > capacity_) {
    // Doubles from 4, so a first request for 9 gives 4, 8, then 16. The 64-bit type keeps the
    // doubling from wrapping.
    unsigned long long capacity = capacity_ ? capacity_ : 4;
    while (capacity < length) capacity *= 2;
    if (capacity > 0xffffffffull) capacity = length;
    int* grown = static_cast<int*>(std::realloc(data_, sizeof(int) * capacity));
    // realloc keeps the old block on failure, so data_ must not be overwritten before this test.
    if (!grown) return MStatus::kFailure;
    data_ = grown;
    capacity_ = static_cast<unsigned int>(capacity);
  }
  // Also wipes values left behind by an earlier, longer length.
  if (length > length_) std::memset(data_ + length_, 0, sizeof(int) * (length - length_));
  length_ = length;
  return MStatus::kSuccess;
}

// Keeps the block and its capacity for reuse.
MStatus MIntArray::clear() {
  length_ = 0;
  return MStatus::kSuccess;
}
