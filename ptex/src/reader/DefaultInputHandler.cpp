#include "DefaultInputHandler.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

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

thread_local std::string lastErrorText;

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
            char buffer[256] = "";
            lastErrorText = errorText(strerror_r(errno, buffer, sizeof(buffer)), buffer);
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

    const char* lastError() override { return lastErrorText.c_str(); }
};

}  // namespace

PtexInputHandler& defaultInputHandler()
{
    static PosixInputHandler handler;
    return handler;
}

PTEX_NAMESPACE_END
