#include "writer/OutputFiles.h"

#if !defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <system_error>
#include <vector>

PTEX_NAMESPACE_BEGIN

namespace {

std::string errnoText(int error)
{
    return std::system_category().message(error);
}

// Eight letters or digits from the system's random source, so that no other
// process can place a file or a link under the name first.
std::string unpredictableSuffix()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t bits;
    try {
        std::random_device source;
        bits = (uint64_t(source()) << 32) ^ source();
    } catch (...) {
        // No random source: the name is guessable, but exclusive creation still
        // refuses anything placed there first.
        static std::atomic<uint64_t> counter{0};
        bits = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(getpid()) << 40) ^
               (counter++ * 0x9e3779b97f4a7c15ull);
    }
    std::string suffix;
    for (int i = 0; i < 8; i++, bits /= 62) suffix += kAlphabet[bits % 62];
    return suffix;
}

} // namespace

FILE* createFileBeside(const std::string& target, std::string& tempPath, std::string& why)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        tempPath = target + ".new-" + unpredictableSuffix();
        // Exclusive: fails on any existing file and any link, wherever it points.
        int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            why = errnoText(errno);
            return nullptr;
        }
        FILE* fp = fdopen(fd, "wb");
        if (!fp) {
            why = errnoText(errno);
            ::close(fd);
            ::unlink(tempPath.c_str());
        }
        return fp;
    }
    why = errnoText(EEXIST);
    return nullptr;
}

FILE* createScratchFile(std::string& tempPath, std::string& why)
{
    const char* dir = nullptr;
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        dir = getenv(name);
        if (dir && *dir) break;
        dir = nullptr;
    }
    tempPath = std::string(dir ? dir : P_tmpdir) + "/PtexTmpXXXXXX";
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
    }
    return fp;
}

bool flushToDisk(FILE* fp)
{
    if (fflush(fp) != 0) return false;
    int result;
    do {
        result = fsync(fileno(fp));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool replaceFile(const std::string& from, const std::string& target, std::string& why)
{
    if (::rename(from.c_str(), target.c_str()) == 0) return true;
    why = errnoText(errno);
    return false;
}

bool truncateFile(FILE* fp, FilePos length)
{
    return fflush(fp) == 0 && ftruncate(fileno(fp), off_t(length)) == 0;
}

void removeFile(const std::string& path)
{
    ::unlink(path.c_str());
}

PTEX_NAMESPACE_END

#endif
