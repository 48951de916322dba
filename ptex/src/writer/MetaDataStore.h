#pragma once

// Meta data entries a writer collects, in order of first appearance, and
// their file form: one zip block of small entry records, and for values over
// 1 KiB a zip block of large-entry headers followed by one zip block per value.

#include "Ptexture.h"
#include "writer/Deflater.h"

#include <string>
#include <unordered_map>
#include <vector>

PTEX_NAMESPACE_BEGIN

struct MetaEntry {
  std::string key;
  MetaDataType type;
  std::vector<uint8_t> data;
};

// The serialised meta data sections, ready to be written in this order:
// small block, barrier (when there is any entry), large headers, large values.
struct MetaSections {
  std::vector<uint8_t> smallZip;
  uint32_t smallMemSize = 0;
  std::vector<uint8_t> largeHeaderZip;
  uint32_t largeHeaderMemSize = 0;
  std::vector<uint8_t> largeValues;
};

// Bytes of `count` values of `elementSize` bytes, or -1 when negative or too large.
inline int metaByteSize(int count, int elementSize) {
  return count < 0 || count > 0x7fffffff / elementSize ? -1 : count * elementSize;
}

class MetaDataStore {
 public:
  // Checks and stores an entry of `size` bytes. Returns the error text for a
  // bad key or size, or for running out of memory (empty when fine); an empty
  // value is still stored.
  std::string add(const char* key, MetaDataType type, const void* value, int size);

  // Adds or replaces (in place, keeping its position) the entry for `key`.
  void set(const char* key, MetaDataType type, const void* data, size_t size);
  bool empty() const { return entries_.empty(); }
  const std::vector<MetaEntry>& entries() const { return entries_; }

  // Entry records (key size, key, type, data size, data) of the given entries.
  static std::vector<uint8_t> records(const std::vector<const MetaEntry*>& entries);

  bool serialise(Deflater& deflater, MetaSections& sections) const;

 private:
  std::string checkAndAdd(const char* key, MetaDataType type, const void* value, int size);

  std::vector<MetaEntry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

PTEX_NAMESPACE_END
