#include "writer/TempFile.h"

#include "writer/OutputFiles.h"

PTEX_NAMESPACE_BEGIN

TempFile::~TempFile()
{
    if (_fp) fclose(_fp);
}

bool TempFile::create(std::string& error)
{
    std::string path, why;
    _fp = createScratchFile(path, why);
    if (!_fp) error = "Error creating temp file: " + path + "\n" + why;
    return _fp != nullptr;
}

FilePos TempFile::append(const void* data, size_t size)
{
    if (!_atEnd) {
        if (seekFile(_fp, _end, SEEK_SET) != 0) return -1;
        _atEnd = true;
    }
    if (size && fwrite(data, size, 1, _fp) != 1) {
        _atEnd = false;
        return -1;
    }
    FilePos pos = _end;
    _end += FilePos(size);
    return pos;
}

bool TempFile::copyTo(FILE* out, FilePos pos, uint64_t size, bool& readFailed)
{
    readFailed = false;
    _atEnd = false;
    if (seekFile(_fp, pos, SEEK_SET) != 0) {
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
