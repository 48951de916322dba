#include "writer/TempFile.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

PTEX_NAMESPACE_BEGIN

TempFile::~TempFile()
{
    if (_fp) fclose(_fp);
}

bool TempFile::create(std::string& error)
{
    const char* dir = getenv("TEMP");
    if (!dir || !*dir) dir = getenv("TMP");
    if (!dir || !*dir) dir = P_tmpdir;
    std::string path = std::string(dir) + "/PtexTmpXXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) _fp = fdopen(fd, "w+b");
    if (!_fp) {
        int err = errno;
        if (fd >= 0) {
            close(fd);
            unlink(name.data());
        }
        error = "Error creating temp file: " + std::string(name.data()) + "\n" + strerror(err);
        return false;
    }
    unlink(name.data());
    return true;
}

FilePos TempFile::append(const void* data, size_t size)
{
    if (fseeko(_fp, _end, SEEK_SET) != 0) return -1;
    if (size && fwrite(data, size, 1, _fp) != 1) return -1;
    FilePos pos = _end;
    _end += FilePos(size);
    return pos;
}

bool TempFile::read(FilePos pos, void* data, size_t size)
{
    if (fseeko(_fp, pos, SEEK_SET) != 0) return false;
    return size == 0 || fread(data, size, 1, _fp) == 1;
}

bool TempFile::copyTo(FILE* out, FilePos pos, uint64_t size, bool& readFailed)
{
    readFailed = false;
    if (fseeko(_fp, pos, SEEK_SET) != 0) {
        readFailed = true;
        return false;
    }
    char buffer[65536];
    while (size) {
        size_t n = size < sizeof(buffer) ? size_t(size) : sizeof(buffer);
        if (fread(buffer, n, 1, _fp) != 1) {
            readFailed = true;
            return false;
        }
        if (fwrite(buffer, n, 1, out) != 1) return false;
        size -= n;
    }
    return true;
}

PTEX_NAMESPACE_END
