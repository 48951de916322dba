// One shading sample as the sample fuzzer reads it from its input: 24 bytes,
// little-endian, field after field. A short last record reads as if padded
// with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quilt::fuzz {

struct SampleRecord {
  uint8_t texture;  // which fixed texture, modulo their count
  uint8_t lerp;     // non-zero: on
  uint8_t reserved[2];
  float u;
  float v;
  int32_t filterType;
  float filterWidth;
  float filterBlur;
};

constexpr size_t kSampleRecordSize = 24;
static_assert(sizeof(SampleRecord) == kSampleRecordSize, "the record is read byte for byte");

// Record `index` of `data`; false when the data holds no byte of it.
inline bool sampleRecordAt(const uint8_t* data, size_t size, size_t index, SampleRecord& record) {
  const size_t offset = index * kSampleRecordSize;
  if (offset >= size) return false;
  uint8_t bytes[kSampleRecordSize] = {};
  memcpy(bytes, data + offset,
         size - offset < kSampleRecordSize ? size - offset : kSampleRecordSize);
  memcpy(&record, bytes, kSampleRecordSize);
  return true;
}

}  // namespace quilt::fuzz
