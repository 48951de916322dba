#pragma once

// Meta data of one texture. Built once under the reader's I/O mutex, then read-only,
// except large values, which are read on first access (double-checked, same mutex).

#include "Ptexture.h"
#include "format/PtexFormat.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

PTEX_NAMESPACE_BEGIN

class PtexReader;

class PtexMetaDataImpl final : public PtexMetaData {
 public:
  explicit PtexMetaDataImpl(PtexReader& reader) : reader_(reader) {}
  ~PtexMetaDataImpl() override {}

  // Adds the entry records of a small block or meta edit; all or none (false if malformed).
  bool addEntries(const uint8_t* data, size_t size);
  // Adds the large-entry headers; their values follow one another from `valuepos`.
  bool addLargeHeaders(const uint8_t* data, size_t size, FilePos valuepos);
  int64_t memSize() const { return memSize_.load(std::memory_order_relaxed); }

  void release() override {}
  int numKeys() override { return int(entries_.size()); }
  void getKey(int index, const char*& key, Ptex::MetaDataType& type) override;
  bool findKey(const char* key, int& index, Ptex::MetaDataType& type) override;
  void getValue(const char* key, const char*& value) override;
  void getValue(int index, const char*& value) override;
  void getValue(const char* key, const int8_t*& value, int& count) override;
  void getValue(int index, const int8_t*& value, int& count) override;
  void getValue(const char* key, const int16_t*& value, int& count) override;
  void getValue(int index, const int16_t*& value, int& count) override;
  void getValue(const char* key, const int32_t*& value, int& count) override;
  void getValue(int index, const int32_t*& value, int& count) override;
  void getValue(const char* key, const float*& value, int& count) override;
  void getValue(int index, const float*& value, int& count) override;
  void getValue(const char* key, const double*& value, int& count) override;
  void getValue(int index, const double*& value, int& count) override;

 private:
  struct Entry {
    std::string key;
    MetaDataType type;
    uint32_t datasize;
    std::vector<uint8_t> value;  // datasize bytes plus a NUL, once loaded
    bool large;
    FilePos pos;  // large values: where the zip block starts
    uint32_t zipsize;
    std::atomic<bool> loaded{false};
  };

  void add(std::unique_ptr<Entry> entry);
  Entry* entry(int index) {
    return (index >= 0 && index < int(entries_.size())) ? entries_[index].get() : 0;
  }
  Entry* entry(const char* key);
  // The value bytes, loading a large value if needed; null on a read error.
  const uint8_t* valueOf(Entry* e);
  template <typename T>
  void typedValue(Entry* e, MetaDataType type, const T*& value, int& count);

  PtexReader& reader_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::unordered_map<std::string, int> index_;
  std::atomic<int64_t> memSize_{int64_t(sizeof(PtexMetaDataImpl))};
};

PTEX_NAMESPACE_END
