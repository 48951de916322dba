/*
 * Declares a string class that converts implicitly from a C string.
 */
#pragma once

class MString {
 public:
  MString();
  MString(const char*);
  MString(const MString&);
  ~MString();
  MString& operator=(const MString&);
  MString& operator=(const char*);
  MString& operator+=(const MString&);
  MString operator+(const MString&) const;
  const char* asChar() const;
  unsigned int length() const;

 private:
  void* fApi;
};

/* A literal on the left needs this free function, since a member operator+ requires an MString
   there. */
MString operator+(const char*, const MString&);
