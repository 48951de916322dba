/*
 * Maps paths to byte ranges held elsewhere and gives each open a cursor of its own, so handles on
 * the same path move independently. Opening allocates the cursor, seeking and reading move it, and
 * closing frees it, so a handle must not be used after close.
 */
#include "MemoryInputHandler.h"

#include <algorithm>
#include <cstring>

namespace quilt::fuzz {

namespace {

struct OpenFile {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

}  // namespace

void MemoryInputHandler::add(const std::string& path, const uint8_t* data, size_t size) {
  files_[path] = File{data, size};
}

PtexInputHandler::Handle MemoryInputHandler::open(const char* path) {
  auto found = path ? files_.find(path) : files_.end();
  if (found == files_.end()) return nullptr;
  return new OpenFile{found->second.data, found->second.size, 0};
}

void MemoryInputHandler::seek(Handle handle, int64_t pos) {
  // A position before the start reads nothing, like one past the end.
  OpenFile* file = static_cast<OpenFile*>(handle);
  file->pos = pos < 0 ? file->size : size_t(pos);
}

size_t MemoryInputHandler::read(void* buffer, size_t size, Handle handle) {
  OpenFile* file = static_cast<OpenFile*>(handle);
  // Must come before the subtraction below, which would wrap around to a huge count for a position
  // past the end.
  if (file->pos >= file->size) return 0;
  const size_t count = std::min(size, file->size - file->pos);
  memcpy(buffer, file->data + file->pos, count);
  file->pos += count;
  return count;
}

bool MemoryInputHandler::close(Handle handle) {
  delete static_cast<OpenFile*>(handle);
  return true;
}

}  // namespace quilt::fuzz
