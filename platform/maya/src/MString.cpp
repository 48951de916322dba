/*
 * Implements a null-terminated string that owns a heap block, except that empty strings share one
 * static buffer. Code that frees must therefore compare with that buffer first. Copies go through
 * assign, while concatenation builds its block directly, and in both cases running out of memory
 * gives an empty string.
 */
#include <maya/MString.h>

#include <cstdlib>
#include <cstring>

namespace {
// Lets an empty string hold a valid pointer without an allocation. It must never be freed or
// written to.
char emptyChars[1] = {'\0'};
}

MString::MString() : chars_(emptyChars), length_(0) {}

MString::MString(const char* charString) : MString() {
  if (charString) assign(charString, static_cast<unsigned int>(std::strlen(charString)));
}

MString::MString(const MString& other) : MString() { assign(other.chars_, other.length_); }

MString::~MString() {
  if (chars_ != emptyChars) std::free(chars_);
}

MString& MString::operator=(const MString& other) {
  if (this != &other) assign(other.chars_, other.length_);
  return *this;
}

MString& MString::operator=(const char* other) {
  MString copy(other);  // `other` may point into this string
  assign(copy.chars_, copy.length_);
  return *this;
}

// The sum is complete before this string is replaced, so `s += s` works. If the sum is too long or
// finds no memory, this string ends up empty.
MString& MString::operator+=(const MString& other) {
  *this = *this + other;
  return *this;
}

MString MString::operator+(const MString& other) const {
  MString joined;
  // The host's strings are unbounded, but their total must fit the length type.
  const unsigned long long total = static_cast<unsigned long long>(length_) + other.length_;
  // The longest total allowed is 0xfffffffe, so that even with the terminator the size fits in 32
  // bits.
  if (total >= 0xffffffffull) return joined;
  char* chars = static_cast<char*>(std::malloc(total + 1));
  if (!chars) return joined;  // out of memory: empty, as the host cannot throw
  std::memcpy(chars, chars_, length_);
  std::memcpy(chars + length_, other.chars_, other.length_);
  chars[total] = '\0';
  joined.chars_ = chars;
  joined.length_ = static_cast<unsigned int>(total);
  return joined;
}

bool MString::operator==(const MString& other) const {
  // Comparing lengths first keeps memcmp from reading past the shorter string.
  return length_ == other.length_ && std::memcmp(chars_, other.chars_, length_) == 0;
}

bool MString::operator==(const char* other) const {
  return other && std::strcmp(chars_, other) == 0;
}

const char* MString::asChar() const { return chars_; }

unsigned int MString::length() const { return length_; }

void MString::assign(const char* chars, unsigned int count) {
  char* copy = emptyChars;
  if (count > 0) {
    copy = static_cast<char*>(std::malloc(static_cast<size_t>(count) + 1));
    if (!copy) {
      count = 0;
      copy = emptyChars;
    } else {
      std::memcpy(copy, chars, count);
      copy[count] = '\0';
    }
  }
  // Freed only after the copy is made, because `chars` may point into the old block.
  if (chars_ != emptyChars) std::free(chars_);
  chars_ = copy;
  length_ = count;
}

MString operator+(const char* prefix, const MString& suffix) { return MString(prefix) + suffix; }
