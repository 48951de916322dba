/*
 * Keeps appended blocks in 2 MB memory chunks, then moves them all to the scratch file once an
 * append would pass the memory limit. Positions are byte offsets from the start of the store, and
 * the spill writes the chunks in order from offset 0, so positions handed out earlier stay valid.
 * Copying back picks the source from the same `inMemory_` flag.
 */
#include "writer/TempFile.h"

#include "writer/OutputFiles.h"

#include <string.h>

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

PTEX_NAMESPACE_BEGIN

TempFile::Chunk TempFile::newChunk() {
  void* chunk = ::operator new(kChunkBytes, std::align_val_t(kChunkBytes));
#if defined(__linux__)
  madvise(chunk, kChunkBytes, MADV_HUGEPAGE);  // only a hint: without it the chunk has normal pages
#endif
  return Chunk(static_cast<uint8_t*>(chunk));
}

void TempFile::FreeChunk::operator()(uint8_t* chunk) const {
  ::operator delete(chunk, std::align_val_t(kChunkBytes));
}

TempFile::~TempFile() {
  // The destructor's body runs before the members are destroyed, so the stream is closed while
  // `buffer_` still exists.
  if (fp_) fclose(fp_);
}

bool TempFile::create(std::string& error) {
  std::string path, why;
  fp_ = createScratchFile(path, why);
  if (!fp_) error = "Error creating temp file: " + path + "\n" + why;
  return fp_ != nullptr;
}

FilePos TempFile::append(const void* data, size_t size) {
  const FilePos pos = end_;
  // Exactly 64 MB still fits in memory; one byte more spills first, and this block then goes to
  // the file.
  if (inMemory_ && uint64_t(end_) + size > kMemoryBytes && !spill()) return -1;
  if (!inMemory_) return appendToFile(data, size) ? pos : -1;
  appendToMemory(data, size);
  return pos;
}

void TempFile::appendToMemory(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    const size_t offset = size_t(end_) % kChunkBytes;
    if (offset == 0) chunks_.push_back(newChunk());
    // Fills the current chunk before starting another: with 100 bytes left and 300 to store, 100
    // go here and 200 into a new chunk.
    const size_t n = size < kChunkBytes - offset ? size : kChunkBytes - offset;
    memcpy(chunks_.back().get() + offset, bytes, n);
    bytes += n;
    size -= n;
    end_ += FilePos(n);
  }
}

bool TempFile::appendToFile(const void* data, size_t size) {
  if (!atEnd_) {
    if (seekFile(fp_, end_, SEEK_SET) != 0) return false;
    atEnd_ = true;
  }
  // fwrite returns 0 for an empty item, which would look like a failure, so empty blocks skip it.
  if (size && fwrite(data, size, 1, fp_) != 1) {
    // A partial write leaves the stream at an unknown place. `end_` has not moved, so the next
    // append seeks back to it.
    atEnd_ = false;
    return false;
  }
  end_ += FilePos(size);
  return true;
}

bool TempFile::spill() {
  bufferStream(fp_, buffer_);
  for (size_t i = 0; i < chunks_.size(); i++) {
    // Every chunk but the last is full: 5 MB in the store go out as 2, 2 and 1 MB.
    const size_t n = i + 1 < chunks_.size() ? kChunkBytes : size_t(end_) - i * kChunkBytes;
    if (fwrite(chunks_[i].get(), n, 1, fp_) != 1) return false;
  }
  chunks_.clear();
  inMemory_ = false;
  return true;
}

bool TempFile::copyTo(FILE* out, FilePos pos, uint64_t size, bool& readFailed) {
  readFailed = false;
  return inMemory_ ? copyFromMemory(out, pos, size, readFailed)
                   : copyFromFile(out, pos, size, readFailed);
}

bool TempFile::copyFromMemory(FILE* out, FilePos pos, uint64_t size, bool& readFailed) {
  if (pos < 0 || uint64_t(pos) + size > uint64_t(end_)) {
    readFailed = true;
    return false;
  }
  while (size) {
    const size_t offset = size_t(pos) % kChunkBytes;
    const size_t n = size < kChunkBytes - offset ? size_t(size) : kChunkBytes - offset;
    if (fwrite(chunks_[size_t(pos) / kChunkBytes].get() + offset, n, 1, out) != 1) return false;
    pos += FilePos(n);
    size -= n;
  }
  return true;
}

bool TempFile::copyFromFile(FILE* out, FilePos pos, uint64_t size, bool& readFailed) {
  // Reading moves the stream away from the end, so the next append must seek again.
  atEnd_ = false;
  if (seekFile(fp_, pos, SEEK_SET) != 0) {
    readFailed = true;
    return false;
  }
  char buffer[65536];
  while (size) {
    size_t n = size < sizeof(buffer) ? size_t(size) : sizeof(buffer);
    if (fread(buffer, n, 1, fp_) != 1) {
      readFailed = true;
      return false;
    }
    if (fwrite(buffer, n, 1, out) != 1) return false;
    size -= n;
  }
  return true;
}

PTEX_NAMESPACE_END
