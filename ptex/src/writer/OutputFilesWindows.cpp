/*
 * Implements the writers' file operations with Win32 calls and the Microsoft C runtime, for
 * Windows builds only. Both kinds of temporary file go through createNew, which turns a Win32
 * handle into a descriptor and then into a stdio stream; its two callers supply fresh names while
 * `exists` reports a collision. Errors of Win32 calls are mapped to errno values first, so that
 * both systems report the same kind of text.
 */
#include "writer/OutputFiles.h"

#if defined(_WIN32)

#include "util/SystemErrors.h"

#include <fcntl.h>
#include <io.h>

PTEX_NAMESPACE_BEGIN

using OutputFileParts::unpredictableSuffix;

namespace {

// Call this straight after the call that failed: a later Win32 call may overwrite the thread's
// last error.
std::string lastErrorText() { return errnoText(errnoOfWindowsError(GetLastError())); }

// A stdio stream over a new file, made exclusively: CREATE_NEW fails on any
// existing name, a link included, wherever it points. Other handles may read,
// write, rename or delete it meanwhile, as on POSIX systems. Null on failure,
// with `why` set.
FILE* createNew(const std::string& path, DWORD access, DWORD attributes, int mode,
                const char* stdioMode, std::string& why, bool& exists) {
  exists = false;
  HANDLE handle =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Tells the caller whether a new name could help: after a collision it tries again, after
    // other errors it gives up.
    exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    why = errnoText(errnoOfWindowsError(error));
    return nullptr;
  }
  const int fd = _open_osfhandle(intptr_t(handle), mode | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    why = errnoText(errno);
    // The descriptor takes over the handle only when _open_osfhandle succeeds. Until then
    // CloseHandle is the right call; afterwards _close closes both, and closing the handle as well
    // would close it twice.
    CloseHandle(handle);
    DeleteFileA(path.c_str());
    return nullptr;
  }
  FILE* fp = _fdopen(fd, stdioMode);
  if (!fp) {
    why = errnoText(errno);
    _close(fd);
    DeleteFileA(path.c_str());
  }
  return fp;
}

std::string systemTempFolder() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof(folder), folder);
  // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small, so a
  // length beyond the buffer means that `folder` holds no path. The current folder then serves
  // instead.
  if (length == 0 || length > sizeof(folder)) return ".";
  std::string path(folder, length);
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

}  // namespace

FILE* createFileBeside(const std::string& target, std::string& tempPath, std::string& why) {
  for (int attempt = 0; attempt < 100; attempt++) {
    tempPath = target + ".new-" + unpredictableSuffix();
    bool exists;
    FILE* fp =
        createNew(tempPath, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, _O_WRONLY, "wb", why, exists);
    // Leaves the loop with a stream or with a real failure, for which createNew has set `why`;
    // only a collision goes round again.
    if (fp || !exists) return fp;
  }
  why = errnoText(EEXIST);
  return nullptr;
}

FILE* createScratchFile(std::string& tempPath, std::string& why) {
  // A file cannot be removed while it is open here: the system removes it
  // when its last handle closes instead.
  const std::string folder = OutputFileParts::scratchFolder(systemTempFolder().c_str());
  for (int attempt = 0; attempt < 100; attempt++) {
    tempPath = folder + "/PtexTmp" + unpredictableSuffix();
    bool exists;
    FILE* fp = createNew(tempPath, GENERIC_READ | GENERIC_WRITE,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, _O_RDWR, "w+b", why,
                         exists);
    if (fp || !exists) return fp;
  }
  why = errnoText(EEXIST);
  return nullptr;
}

bool flushToDisk(FILE* fp) {
  if (fflush(fp) != 0) return false;
  // fflush hands stdio's bytes to the system, and only then can FlushFileBuffers push them to the
  // disk.
  return FlushFileBuffers(HANDLE(_get_osfhandle(_fileno(fp)))) != 0;
}

bool replaceFile(const std::string& from, const std::string& target, std::string& why) {
  if (MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  why = lastErrorText();
  return false;
}

bool truncateFile(FILE* fp, FilePos length) {
  return fflush(fp) == 0 && _chsize_s(_fileno(fp), length) == 0;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

int seekFile(FILE* fp, FilePos offset, int whence) { return _fseeki64(fp, offset, whence); }

FilePos tellFile(FILE* fp) { return FilePos(_ftelli64(fp)); }

PTEX_NAMESPACE_END

#endif
