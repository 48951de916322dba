/*
 * Declares an integer array whose non-const operator[] returns a reference, so elements can be
 * assigned in place.
 */
#pragma once

class MIntArray {
 public:
  MIntArray();
  MIntArray(const MIntArray&);
  ~MIntArray();
  MIntArray& operator=(const MIntArray&);
  unsigned int length() const;
  int operator[](unsigned int index) const;
  int& operator[](unsigned int index);

 private:
  void* fArray;
};
