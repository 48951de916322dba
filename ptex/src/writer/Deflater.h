#pragma once

// One reusable zlib compressor producing independent zlib streams ("zip
// blocks"): data may be fed in pieces; finishing a block ends its stream and
// resets the compressor for the next one.

#include "PtexPlatform.h"

#include <zlib.h>
#include <vector>

PTEX_NAMESPACE_BEGIN

class Deflater {
 public:
  explicit Deflater(int level = Z_DEFAULT_COMPRESSION);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ready() const { return ready_; }

  // Compresses `size` bytes onto the end of `out`; with `finish` the stream
  // is completed. Returns false on a zlib failure (the block is then reset).
  bool add(const void* data, size_t size, bool finish, std::vector<uint8_t>& out);

  // Compresses one whole buffer as a block of its own.
  bool block(const void* data, size_t size, std::vector<uint8_t>& out) {
    return add(data, size, true, out);
  }

  // The same, giving the size of the block added to `out`.
  bool block(const void* data, size_t size, std::vector<uint8_t>& out, uint32_t& blockSize) {
    size_t start = out.size();
    if (!block(data, size, out)) return false;
    blockSize = uint32_t(out.size() - start);
    return true;
  }

 private:
  z_stream stream_;
  bool ready_;
};

PTEX_NAMESPACE_END
