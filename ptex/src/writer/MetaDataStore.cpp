/*
 * Collects keyed values in a vector, with a hash index from key to position so that a repeated key
 * replaces its entry. Input passes the key and size checks before it is stored. Serialising splits
 * the entries by value size and compresses the small ones together and the large ones singly,
 * leaving the entries unchanged.
 */
#include "writer/MetaDataStore.h"

#include "format/PtexFormat.h"
#include "writer/AppendBytes.h"

#include <string.h>

#include <new>

PTEX_NAMESPACE_BEGIN

namespace {

// Key size byte and the key with its terminating NUL, then the type byte.
void appendKeyAndType(std::vector<uint8_t>& out, const MetaEntry& e) {
  // The count includes the NUL, so the 254 characters that checkAndAdd allows give 255, the most
  // this byte holds.
  appendBytes(out, uint8_t(e.key.size() + 1));
  out.insert(out.end(), e.key.begin(), e.key.end());
  out.push_back(0);
  appendBytes(out, uint8_t(e.type));
}

}  // namespace

std::string MetaDataStore::add(const char* key, MetaDataType type, const void* value, int size) {
  try {
    return checkAndAdd(key, type, value, size);
  } catch (const std::bad_alloc&) {
    return "PtexWriter error: out of memory";
  }
}

std::string MetaDataStore::checkAndAdd(const char* key, MetaDataType type, const void* value,
                                       int size) {
  if (!key) return "PtexWriter error: meta data key is null";
  size_t keylen = strlen(key);
  if (keylen > 255)
    return std::string("PtexWriter error: meta data key too long (max=255) \"") + key + "\"";
  // A 255-character key would wrap its stored length byte (key length + 1) to 0.
  if (keylen == 255)
    return std::string("PtexWriter error: meta data key too long (max=254) \"") + key + "\"";
  std::string sizeError = std::string("PtexWriter error: meta data size <= 0 for \"") + key + "\"";
  // A negative size, such as the -1 of a failed metaByteSize, stops here with nothing stored. Size
  // 0 goes on: the entry is stored and the error text is still returned.
  if (size < 0 || (size > 0 && !value)) return sizeError;
  set(key, type, value, size_t(size));
  return size == 0 ? sizeError : std::string();
}

void MetaDataStore::set(const char* key, MetaDataType type, const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  auto found = index_.find(key);
  MetaEntry* entry;
  if (found != index_.end()) {
    entry = &entries_[found->second];
  } else {
    index_.emplace(key, entries_.size());
    entries_.push_back(MetaEntry{key, type, {}});
    entry = &entries_.back();
  }
  // A replaced entry takes the new type too, so a key may change from int16 to string.
  entry->type = type;
  entry->data.assign(bytes, bytes + size);
}

std::vector<uint8_t> MetaDataStore::records(const std::vector<const MetaEntry*>& entries) {
  std::vector<uint8_t> out;
  // Key "ab" with one int16 value takes 1 + 3 + 1 + 4 + 2 = 11 bytes.
  for (const MetaEntry* e : entries) {
    appendKeyAndType(out, *e);
    appendBytes(out, uint32_t(e->data.size()));
    out.insert(out.end(), e->data.begin(), e->data.end());
  }
  return out;
}

bool MetaDataStore::serialise(Deflater& deflater, MetaSections& sections) const {
  std::vector<const MetaEntry*> small, large;
  // A value of exactly the threshold size still counts as small.
  for (const MetaEntry& e : entries_)
    (e.data.size() > size_t(Format::MetaDataThreshold) ? large : small).push_back(&e);

  if (!small.empty()) {
    std::vector<uint8_t> mem = records(small);
    sections.smallMemSize = uint32_t(mem.size());
    if (!deflater.block(mem.data(), mem.size(), sections.smallZip)) return false;
  }

  if (!large.empty()) {
    std::vector<uint8_t> headers;
    for (const MetaEntry* e : large) {
      uint32_t zipSize;
      // The value is compressed before its header is built, because the header records zipSize.
      // Headers and values keep the same order, so a value's offset is the sum of the zip sizes
      // before it: after blocks of 300 and 500 bytes, the third starts at 800.
      if (!deflater.block(e->data.data(), e->data.size(), sections.largeValues, zipSize))
        return false;
      appendKeyAndType(headers, *e);
      appendBytes(headers, uint32_t(e->data.size()));
      appendBytes(headers, zipSize);
    }
    sections.largeHeaderMemSize = uint32_t(headers.size());
    if (!deflater.block(headers.data(), headers.size(), sections.largeHeaderZip)) return false;
  }
  return true;
}

PTEX_NAMESPACE_END
