#pragma once

// Scratch store for a writer's encoded blocks. They are kept in memory while
// they take little of it (a texture of a few thousand faces does not make a
// round trip through the file system), and go to a scratch file from the
// first block past that: a file unlinked as soon as it is created, so it
// disappears with its handle. The file is made at once, so that a writer
// that could not spill learns so when it opens.

#include "PtexPlatform.h"
#include "writer/OutputFiles.h"

#include <memory>
#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class TempFile {
 public:
  TempFile() {}
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file in $TEMP, else $TMP, else $TMPDIR, else the system's
  // temporary folder; on failure returns false with the error text.
  bool create(std::string& error);

  // Appends `size` bytes and returns the position they start at, or -1.
  FilePos append(const void* data, size_t size);
  // Copies `size` bytes from `pos` to `out`; false on a read or write failure,
  // with `readFailed` telling which.
  bool copyTo(FILE* out, FilePos pos, uint64_t size, bool& readFailed);

 private:
  // Bytes kept in memory before the store moves to the file.
  static constexpr size_t kMemoryBytes = size_t(64) << 20;
  // Chunks are 2 MB, aligned to and marked for transparent huge pages: one
  // page fault a chunk, not one every 4 KB.
  static constexpr size_t kChunkBytes = size_t(2) << 20;
  struct FreeChunk {
    void operator()(uint8_t* chunk) const;
  };
  using Chunk = std::unique_ptr<uint8_t[], FreeChunk>;
  static Chunk newChunk();

  // Moves what memory holds to the file; false on a write failure.
  bool spill();
  void appendToMemory(const void* data, size_t size);
  bool appendToFile(const void* data, size_t size);
  bool copyFromMemory(FILE* out, FilePos pos, uint64_t size, bool& readFailed);
  bool copyFromFile(FILE* out, FilePos pos, uint64_t size, bool& readFailed);

  StreamBuffer buffer_;  // the file's, given when the store first spills
  FILE* fp_ = nullptr;
  FilePos end_ = 0;
  bool inMemory_ = true;
  std::vector<Chunk> chunks_;  // the bytes [0, end_) while in memory
  // Whether the file stands at end_: appends one after another then go out
  // through its buffer, without a seek (which would flush it) each.
  bool atEnd_ = true;
};

PTEX_NAMESPACE_END
