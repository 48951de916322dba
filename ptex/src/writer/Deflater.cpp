/*
 * Pushes caller data through one long-lived zlib stream and appends the output to the caller's
 * vector. The stream is initialised once and reset after each finished block, so blocks stay
 * independent.
 */
#include "writer/Deflater.h"

#include <string.h>

PTEX_NAMESPACE_BEGIN

Deflater::Deflater(int level) {
  memset(&stream_, 0, sizeof(stream_));
  ready_ = deflateInit(&stream_, level) == Z_OK;
}

Deflater::~Deflater() {
  if (ready_) deflateEnd(&stream_);
}

bool Deflater::add(const void* data, size_t size, bool finish, std::vector<uint8_t>& out) {
  if (!ready_) return false;
  const size_t chunk = 16384;
  stream_.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  // zlib counts input in uInt; feed oversized buffers in slices.
  size_t remaining = size;
  for (;;) {
    // A 2.5 GiB buffer goes in as slices of 1, 1 and 0.5 GiB, and only the last may carry
    // Z_FINISH. Empty input still makes one pass, so finishing without data ends the stream
    // properly.
    uInt slice = uInt(remaining > 0x40000000 ? 0x40000000 : remaining);
    stream_.avail_in = slice;
    remaining -= slice;
    int flush = (finish && remaining == 0) ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      size_t start = out.size();
      out.resize(start + chunk);
      stream_.next_out = out.data() + start;
      stream_.avail_out = uInt(chunk);
      status = deflate(&stream_, flush);
      out.resize(start + chunk - stream_.avail_out);
      if (status == Z_STREAM_ERROR) {
        deflateReset(&stream_);
        return false;
      }
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    if (remaining == 0) break;
  }
  if (finish) deflateReset(&stream_);
  return true;
}

PTEX_NAMESPACE_END
