#include "DefaultInputHandler.h"

#include "util/SystemErrors.h"

#include <errno.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>

PTEX_NAMESPACE_BEGIN

namespace {

// Plain characters, with nothing to destroy: an open that fails late in a
// thread's or the process's exit still has somewhere to put its text.
thread_local char lastErrorText[256];

void setLastError(int error) {
  std::snprintf(lastErrorText, sizeof(lastErrorText), "%s", errnoText(error).c_str());
}

// The system's side: open a file for reading, read at a position without
// moving any shared file pointer, close. Each handle carries its own position.
#if defined(_WIN32)

// Other handles may write, rename or delete the file meanwhile, as on POSIX
// systems: a writer can put a new file in the place of one a cache has open.
struct SystemFile {
  HANDLE handle;

  static bool open(const char* path, SystemFile& file) {
    file.handle =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.handle != INVALID_HANDLE_VALUE) return true;
    setLastError(errnoOfWindowsError(GetLastError()));
    return false;
  }

  // Bytes read at `pos` (at most `size`), 0 at the end, -1 on failure.
  int64_t readAt(void* buffer, size_t size, int64_t pos) const {
    OVERLAPPED at = {};
    at.Offset = DWORD(uint64_t(pos));
    at.OffsetHigh = DWORD(uint64_t(pos) >> 32);
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
    DWORD n = 0;
    if (ReadFile(handle, buffer, chunk, &n, &at)) return n;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }

  bool close() const { return CloseHandle(handle) != 0; }
};

#else

struct SystemFile {
  int fd;

  static bool open(const char* path, SystemFile& file) {
    file.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file.fd >= 0) return true;
    setLastError(errno);
    return false;
  }

  int64_t readAt(void* buffer, size_t size, int64_t pos) const {
    for (;;) {
      ssize_t n = ::pread(fd, buffer, size, off_t(pos));
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  bool close() const { return ::close(fd) == 0; }
};

#endif

class SystemInputHandler final : public PtexInputHandler {
 public:
  struct File {
    SystemFile system;
    int64_t pos;
  };

  Handle open(const char* path) override {
    SystemFile system;
    if (!SystemFile::open(path, system)) return 0;
    return new File{system, 0};
  }

  void seek(Handle handle, int64_t pos) override { static_cast<File*>(handle)->pos = pos; }

  size_t read(void* buffer, size_t size, Handle handle) override {
    File* file = static_cast<File*>(handle);
    const size_t total = readFileAt(file, buffer, size, file->pos);
    file->pos += int64_t(total);
    return total;
  }

  // Leaves the handle's position alone, so that several threads may read at once.
  static size_t readFileAt(const File* file, void* buffer, size_t size, int64_t pos) {
    if (pos < 0) return 0;
    size_t total = 0;
    while (total < size) {
      int64_t n = file->system.readAt(static_cast<char*>(buffer) + total, size - total,
                                      pos + int64_t(total));
      if (n <= 0) break;
      total += size_t(n);
    }
    return total;
  }

  bool close(Handle handle) override {
    File* file = static_cast<File*>(handle);
    bool ok = file->system.close();
    delete file;
    return ok;
  }

  const char* lastError() override { return lastErrorText; }
};

}  // namespace

PtexInputHandler& defaultInputHandler() {
  // Never destroyed: a cache released from an exit handler or a library's
  // static destructor still closes its files through it, whatever order the
  // process tears its statics down in.
  static SystemInputHandler& handler = *new SystemInputHandler;
  return handler;
}

size_t defaultHandlerReadAt(PtexInputHandler::Handle handle, void* buffer, size_t size,
                            int64_t pos) {
  return SystemInputHandler::readFileAt(static_cast<const SystemInputHandler::File*>(handle),
                                        buffer, size, pos);
}

PTEX_NAMESPACE_END
