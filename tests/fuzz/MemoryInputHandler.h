// Serves Ptex files from memory to a PtexCache, so that fuzzers and the
// damage sweep read bytes they hold without touching the disk. Reads at the
// end of a file come back short, as a cut-off file on disk would.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <map>
#include <string>

namespace quilt::fuzz {

class MemoryInputHandler : public PtexInputHandler {
 public:
  // Serves `size` bytes at `data` under `path`. The bytes are not copied and
  // must outlive every handle opened on them. Call before handing the handler
  // to a cache: afterwards the table is only read, from any thread.
  void add(const std::string& path, const uint8_t* data, size_t size);

  Handle open(const char* path) override;
  void seek(Handle handle, int64_t pos) override;
  size_t read(void* buffer, size_t size, Handle handle) override;
  bool close(Handle handle) override;
  const char* lastError() override { return "no such file in memory"; }

 private:
  struct File {
    const uint8_t* data;
    size_t size;
  };
  std::map<std::string, File> files_;
};

}  // namespace quilt::fuzz
