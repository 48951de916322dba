/*
 * Collects the UVs of a render's first samples and moves them to and from a binary file. Both
 * writers share encodeUvBuffer(), which passes the header and rows to a callback, so they differ
 * only in destination and error reporting. readUvBuffer() checks the header, then decodes the rows
 * with getFloat(), the inverse of putFloat().
 */
#include "UvBuffer.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "OutputFile.h"

namespace quilt {

namespace {

constexpr int kMaxSide = 1 << 16;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

void putFloat(float value, unsigned char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Shifting gives the same byte order on every host: 1.0f has the bits 0x3F800000 and is stored
  // as 00 00 80 3F.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float getFloat(const unsigned char* in) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t(in[i]) << (8 * i);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

UvBuffer firstSampleUvs(const RenderResult& render) {
  UvBuffer buffer;
  buffer.width = render.width;
  buffer.height = render.height;
  buffer.uvs.assign(size_t(render.width) * render.height, Vec2{NAN, NAN});
  // A negative triangle index marks an uncovered pixel, which keeps its NaN. If no first samples
  // were recorded, the loop does nothing and the whole buffer stays NaN.
  for (size_t i = 0; i < render.firstSampleTriangle.size() && i < buffer.uvs.size(); ++i)
    if (render.firstSampleTriangle[i] >= 0) buffer.uvs[i] = render.firstSampleUv[i];
  return buffer;
}

namespace {

// The buffer's bytes, handed to `put` a row at a time; false once `put` fails.
template <typename Put>
bool encodeUvBuffer(const UvBuffer& buffer, Put put) {
  char header[64];
  const int headerLength =
      std::snprintf(header, sizeof header, "quilt-uv %d %d\n", buffer.width, buffer.height);
  bool written = put(header, size_t(headerLength));
  // Eight bytes a pixel, u then v: with width 3 the row is 24 bytes and the last pixel's v starts
  // at byte 20.
  std::vector<unsigned char> row(size_t(buffer.width) * 8);
  for (int y = 0; y < buffer.height && written; ++y) {
    for (int x = 0; x < buffer.width; ++x) {
      putFloat(buffer.at(x, y).x, &row[size_t(x) * 8]);
      putFloat(buffer.at(x, y).y, &row[size_t(x) * 8 + 4]);
    }
    written = put(row.data(), row.size());
  }
  return written;
}

}  // namespace

bool writeUvBuffer(const std::string& path, const UvBuffer& buffer, std::string& error) {
  ReplacementFile file(path);
  if (!file.open(error)) return false;
  encodeUvBuffer(buffer, [&file](const void* data, size_t size) { return file.write(data, size); });
  return file.commit(error);
}

bool writeUvBuffer(FILE* stream, const std::string& name, const UvBuffer& buffer,
                   std::string& error) {
  const bool written = encodeUvBuffer(buffer, [stream](const void* data, size_t size) {
    return std::fwrite(data, 1, size, stream) == size;
  });
  // fwrite may only have filled the stream's buffer, so the flush is part of the test. The stream
  // stays open for the caller.
  if (written && std::fflush(stream) == 0) return true;
  error = "cannot write " + name + ": " + std::strerror(errno);
  return false;
}

bool readUvBuffer(const std::string& path, UvBuffer& buffer, std::string& error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  int width = 0, height = 0;
  // The newline is read by fgetc because whitespace in the format would also swallow leading data
  // bytes that look like blanks. Sides outside 1 to 65536 are refused before the buffer is
  // resized.
  if (std::fscanf(file.get(), "quilt-uv %d %d", &width, &height) != 2 ||
      std::fgetc(file.get()) != '\n' || width < 1 || height < 1 || width > kMaxSide ||
      height > kMaxSide) {
    error = path + " is not a UV buffer";
    return false;
  }
  buffer.width = width;
  buffer.height = height;
  buffer.uvs.resize(size_t(width) * height);
  std::vector<unsigned char> row(size_t(width) * 8);
  for (int y = 0; y < height; ++y) {
    if (std::fread(row.data(), 1, row.size(), file.get()) != row.size()) {
      // The buffer already has its new size and the rows read so far, so its contents count only
      // when true is returned.
      error = path + " ends early";
      return false;
    }
    for (int x = 0; x < width; ++x)
      buffer.uvs[size_t(y) * width + x] = {getFloat(&row[size_t(x) * 8]),
                                           getFloat(&row[size_t(x) * 8 + 4])};
  }
  return true;
}

}  // namespace quilt
