#include "writer/TempFile.h"

#include "writer/OutputFiles.h"

#include <string.h>

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

PTEX_NAMESPACE_BEGIN

TempFile::Chunk TempFile::newChunk()
{
    void* chunk = ::operator new(kChunkBytes, std::align_val_t(kChunkBytes));
#if defined(__linux__)
    madvise(chunk, kChunkBytes, MADV_HUGEPAGE);  // only a hint: without it the chunk has normal pages
#endif
    return Chunk(static_cast<uint8_t*>(chunk));
}

void TempFile::FreeChunk::operator()(uint8_t* chunk) const
{
    ::operator delete(chunk, std::align_val_t(kChunkBytes));
}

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
    const FilePos pos = _end;
    if (_inMemory && uint64_t(_end) + size > kMemoryBytes && !spill()) return -1;
    if (!_inMemory) return appendToFile(data, size) ? pos : -1;
    appendToMemory(data, size);
    return pos;
}

void TempFile::appendToMemory(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size) {
        const size_t offset = size_t(_end) % kChunkBytes;
        if (offset == 0) _chunks.push_back(newChunk());
        const size_t n = size < kChunkBytes - offset ? size : kChunkBytes - offset;
        memcpy(_chunks.back().get() + offset, bytes, n);
        bytes += n;
        size -= n;
        _end += FilePos(n);
    }
}

bool TempFile::appendToFile(const void* data, size_t size)
{
    if (!_atEnd) {
        if (seekFile(_fp, _end, SEEK_SET) != 0) return false;
        _atEnd = true;
    }
    if (size && fwrite(data, size, 1, _fp) != 1) {
        _atEnd = false;
        return false;
    }
    _end += FilePos(size);
    return true;
}

bool TempFile::spill()
{
    bufferStream(_fp, _buffer);
    for (size_t i = 0; i < _chunks.size(); i++) {
        const size_t n = i + 1 < _chunks.size() ? kChunkBytes : size_t(_end) - i * kChunkBytes;
        if (fwrite(_chunks[i].get(), n, 1, _fp) != 1) return false;
    }
    _chunks.clear();
    _inMemory = false;
    return true;
}

bool TempFile::copyTo(FILE* out, FilePos pos, uint64_t size, bool& readFailed)
{
    readFailed = false;
    return _inMemory ? copyFromMemory(out, pos, size, readFailed) : copyFromFile(out, pos, size, readFailed);
}

bool TempFile::copyFromMemory(FILE* out, FilePos pos, uint64_t size, bool& readFailed)
{
    if (pos < 0 || uint64_t(pos) + size > uint64_t(_end)) {
        readFailed = true;
        return false;
    }
    while (size) {
        const size_t offset = size_t(pos) % kChunkBytes;
        const size_t n = size < kChunkBytes - offset ? size_t(size) : kChunkBytes - offset;
        if (fwrite(_chunks[size_t(pos) / kChunkBytes].get() + offset, n, 1, out) != 1) return false;
        pos += FilePos(n);
        size -= n;
    }
    return true;
}

bool TempFile::copyFromFile(FILE* out, FilePos pos, uint64_t size, bool& readFailed)
{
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
