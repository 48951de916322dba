// Stand-in for the host API's array of ints.
#pragma once

#include <maya/MStatus.h>

class MIntArray {
 public:
  MIntArray();
  MIntArray(const MIntArray& other);
  ~MIntArray();
  MIntArray& operator=(const MIntArray& other);

  unsigned int length() const;
  // Indexing past the end is a programming error; this host stops the process
  // with a message instead of reading or writing outside the array.
  int operator[](unsigned int index) const;
  int& operator[](unsigned int index);

  MStatus append(int element);
  MStatus setLength(unsigned int length);
  MStatus clear();

 private:
  int* data_;
  unsigned int length_;
  unsigned int capacity_;
};
