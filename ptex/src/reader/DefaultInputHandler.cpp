#include "DefaultInputHandler.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

PTEX_NAMESPACE_BEGIN

namespace {

// strerror_r comes in two flavours; pick whichever this C library provides.
[[maybe_unused]] inline const char* errorText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] inline const char* errorText(const char* result, const char*)
{
    return result;
}

// Plain characters, with nothing to destroy: an open that fails late in a
// thread's or the process's exit still has somewhere to put its text.
thread_local char lastErrorText[256];

class PosixInputHandler final : public PtexInputHandler {
public:
    struct File {
        int fd;
        int64_t pos;
    };

    Handle open(const char* path) override
    {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            char buffer[sizeof(lastErrorText)] = "";
            std::snprintf(lastErrorText, sizeof(lastErrorText), "%s",
                          errorText(strerror_r(errno, buffer, sizeof(buffer)), buffer));
            return 0;
        }
        return new File{fd, 0};
    }

    void seek(Handle handle, int64_t pos) override { static_cast<File*>(handle)->pos = pos; }

    size_t read(void* buffer, size_t size, Handle handle) override
    {
        File* file = static_cast<File*>(handle);
        if (file->pos < 0) return 0;
        size_t total = 0;
        while (total < size) {
            ssize_t n = ::pread(file->fd, static_cast<char*>(buffer) + total, size - total,
                                off_t(file->pos + int64_t(total)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            total += size_t(n);
        }
        file->pos += int64_t(total);
        return total;
    }

    bool close(Handle handle) override
    {
        File* file = static_cast<File*>(handle);
        bool ok = ::close(file->fd) == 0;
        delete file;
        return ok;
    }

    const char* lastError() override { return lastErrorText; }
};

}  // namespace

PtexInputHandler& defaultInputHandler()
{
    // Never destroyed: a cache released from an exit handler or a library's
    // static destructor still closes its files through it, whatever order the
    // process tears its statics down in.
    static PosixInputHandler& handler = *new PosixInputHandler;
    return handler;
}

PTEX_NAMESPACE_END
