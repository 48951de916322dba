// Stand-in for the host API's string: an owned, NUL-terminated character
// string of any length.
#pragma once

class MString {
 public:
  MString();
  MString(const char* charString);
  MString(const MString& other);
  ~MString();

  MString& operator=(const MString& other);
  MString& operator=(const char* other);
  MString& operator+=(const MString& other);
  MString operator+(const MString& other) const;

  bool operator==(const MString& other) const;
  bool operator==(const char* other) const;
  bool operator!=(const MString& other) const { return !(*this == other); }

  // Never null; "" for an empty string.
  const char* asChar() const;
  unsigned int length() const;

 private:
  // Replaces the contents with `count` characters from `chars`.
  void assign(const char* chars, unsigned int count);

  char* chars_;
  unsigned int length_;
};

MString operator+(const char* prefix, const MString& suffix);
