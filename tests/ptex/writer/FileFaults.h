#pragma once

// Faults of the file system on demand, for the writer tests (POSIX only).
//
// FileSizeLimit makes writes past a size fail as on a full disk. The recorder
// stands in for the C library's rename and fsync in this executable (the writer
// calls them through the dynamic linker, so this executable's own definitions
// are found first): it logs each call with the file it concerns and can make
// renames fail.

#include <string>
#include <vector>

namespace quilt::test {

// While it lives, no file of the process may grow past `bytes` (writes past it
// fail with EFBIG); the signal the system sends then is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  long long soft_ = 0;
  long long hard_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

namespace fileCalls {

// "fsync PATH" and "rename FROM TO" for each call since the last clear.
std::vector<std::string> log();
void clearLog();
// While set, rename fails with EIO and leaves both files alone.
void failRenames(bool fail);

}  // namespace fileCalls

}  // namespace quilt::test
