/*
 * Implements the writers' file operations with POSIX calls, and compiles to nothing where _WIN32
 * is defined. New files start as raw descriptors, so that the flags of the open call apply, and
 * are then wrapped in stdio streams. Calls that act on the descriptor flush the stream first,
 * because stdio may still hold bytes the system has not seen.
 */
#include "writer/OutputFiles.h"

#include "util/SystemErrors.h"

#if !defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

PTEX_NAMESPACE_BEGIN

using OutputFileParts::unpredictableSuffix;

FILE* createFileBeside(const std::string& target, std::string& tempPath, std::string& why) {
  for (int attempt = 0; attempt < 100; attempt++) {
    tempPath = target + ".new-" + unpredictableSuffix();
    // Exclusive: fails on any existing file and any link, wherever it points.
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a name already taken is worth another suffix; other errors would most likely repeat.
      if (errno == EEXIST) continue;
      why = errnoText(errno);
      return nullptr;
    }
    FILE* fp = fdopen(fd, "wb");
    if (!fp) {
      // The error text is taken before close and unlink, which may change errno.
      why = errnoText(errno);
      ::close(fd);
      ::unlink(tempPath.c_str());
      return fp;
    }
    return fp;
  }
  why = errnoText(EEXIST);
  return nullptr;
}

FILE* createScratchFile(std::string& tempPath, std::string& why) {
  tempPath = OutputFileParts::scratchFolder(P_tmpdir) + "/PtexTmpXXXXXX";
  // mkstemp replaces the X's in place, so it needs a writable copy ending in a null.
  std::vector<char> name(tempPath.begin(), tempPath.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  tempPath = name.data();
  if (fd < 0) {
    why = errnoText(errno);
    return nullptr;
  }
  ::unlink(name.data());
  FILE* fp = fdopen(fd, "w+b");
  if (!fp) {
    why = errnoText(errno);
    ::close(fd);
    return fp;
  }
  return fp;
}

bool flushToDisk(FILE* fp) {
  if (fflush(fp) != 0) return false;
  int result;
  do {
    // A signal can interrupt fsync before it finishes, so EINTR means try again.
    result = fsync(fileno(fp));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool replaceFile(const std::string& from, const std::string& target, std::string& why) {
  if (::rename(from.c_str(), target.c_str()) == 0) return true;
  why = errnoText(errno);
  return false;
}

bool truncateFile(FILE* fp, FilePos length) {
  return fflush(fp) == 0 && ftruncate(fileno(fp), off_t(length)) == 0;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

int seekFile(FILE* fp, FilePos offset, int whence) { return fseeko(fp, off_t(offset), whence); }

FilePos tellFile(FILE* fp) { return FilePos(ftello(fp)); }

PTEX_NAMESPACE_END

#endif
