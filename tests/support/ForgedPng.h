// PNG files that are well formed up to their image data and declare a size
// of their choosing: what a damaged or hostile file looks like to a reader.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace quilt::test {

inline void putBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

inline void putPngChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, uint32_t(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  putBigEndian(
      out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// 69 bytes: a header that declares `width` x `height` 8-bit RGBA pixels, and
// four bytes of image data.
inline std::string pngDeclaring(uint32_t width, uint32_t height) {
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  putPngChunk(png, "IHDR", header);
  putPngChunk(png, "IDAT", std::string("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12));
  putPngChunk(png, "IEND", "");
  return png;
}

}  // namespace quilt::test
