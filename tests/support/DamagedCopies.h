#pragma once
// Damaged copies of a Ptex file's bytes, for the tools' error paths.

#include <cstdint>
#include <string>

namespace quilt::test {

inline uint64_t littleEndian(const std::string& bytes, size_t offset, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | uint8_t(bytes[offset + size_t(i)]);
  return value;
}

// The file cut 100 bytes before the end of its full-resolution level: the
// header and face infos still read, so the file opens, but the last faces'
// texels do not. Empty when the file is too small for that.
inline std::string cutInsideLevelZero(const std::string& bytes) {
  if (bytes.size() < 64) return "";
  const uint64_t levelInfoPos =
      64 + littleEndian(bytes, 28, 4) + littleEndian(bytes, 32, 4) + littleEndian(bytes, 36, 4);
  if (levelInfoPos + 16 > bytes.size()) return "";
  const uint64_t levelDataPos = levelInfoPos + littleEndian(bytes, 40, 4);
  const uint64_t level0Size = littleEndian(bytes, size_t(levelInfoPos), 8);
  if (level0Size < 200 || levelDataPos + level0Size > bytes.size()) return "";
  return bytes.substr(0, size_t(levelDataPos + level0Size - 100));
}

}  // namespace quilt::test
