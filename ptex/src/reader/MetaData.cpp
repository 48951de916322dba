/*
 * Turns decompressed meta data records into a list of entries with a key index, and serves their
 * values by key or by position. Each parsing method collects a whole block in a local list and
 * passes it to add() only once every record has proved well formed, so a bad block changes
 * nothing. The getters find an entry, compare its type and fetch the bytes through valueOf(),
 * which reads a large value on first use. Adding takes no lock and must be over before other
 * threads look anything up.
 */
#include "MetaData.h"

#include "PtexReader.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Bounds-checked cursor over a decompressed block.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos;

  bool take(void* dst, size_t n) {
    // pos never passes size, so the subtraction cannot wrap, whereas pos + n could for a huge n.
    if (n > size - pos) return false;
    memcpy(dst, data + pos, n);
    pos += n;
    return true;
  }
  // Returns a pointer into the block itself, good only while the block lives. Asking for 0 bytes
  // succeeds even at the end, so a last entry with an empty value is still accepted.
  const uint8_t* skip(size_t n) {
    if (n > size - pos) return 0;
    const uint8_t* p = data + pos;
    pos += n;
    return p;
  }
  bool done() const { return pos >= size; }
};

// keysize, key (NUL forced at its last byte), datatype, datasize.
bool readKeyTypeSize(Cursor& c, std::string& key, uint8_t& type, uint32_t& datasize) {
  uint8_t keysize = 0;
  if (!c.take(&keysize, 1) || keysize == 0) return false;
  const uint8_t* k = c.skip(keysize);
  if (!k) return false;
  // keysize counts the closing byte, which is dropped whatever it holds; the next line cuts at an
  // earlier NUL. With keysize 5 and the bytes a, b, NUL, c, NUL, four characters are taken and the
  // key becomes "ab", which a C string lookup can match.
  key.assign(reinterpret_cast<const char*>(k), keysize - 1);
  key.resize(strnlen(key.c_str(), key.size()));
  return c.take(&type, 1) && c.take(&datasize, 4);
}

}  // namespace

void PtexMetaDataImpl::add(std::unique_ptr<Entry> e) {
  // Must come before e is moved away. A large entry still has an empty value here; valueOf()
  // counts its bytes when they arrive.
  memSize_.fetch_add(int64_t(sizeof(Entry) + e->key.size() + e->value.size()),
                     std::memory_order_relaxed);
  auto found = index_.find(e->key);
  if (found != index_.end()) {
    entries_[found->second] = std::move(e);  // a later value of a key keeps its index
    return;
  }
  // The size before the push is the position the entry is about to take.
  index_.emplace(e->key, int(entries_.size()));
  entries_.push_back(std::move(e));
}

bool PtexMetaDataImpl::addEntries(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<Entry>> parsed;
  Cursor c = {data, size, 0};
  while (!c.done()) {
    std::unique_ptr<Entry> e(new Entry);
    uint8_t type = 0;
    if (!readKeyTypeSize(c, e->key, type, e->datasize)) return false;
    const uint8_t* value = c.skip(e->datasize);
    if (!value) return false;
    e->type = MetaDataType(type);
    e->value.assign(value, value + e->datasize);
    // The extra byte ends strings for getValue() and keeps data() non-null for an empty value,
    // which typedValue() would otherwise take for a failure. datasize does not count it.
    e->value.push_back(0);
    e->large = false;
    e->pos = 0;
    e->zipsize = 0;
    e->loaded.store(true, std::memory_order_relaxed);
    parsed.push_back(std::move(e));
  }
  for (auto& e : parsed) add(std::move(e));
  return true;
}

bool PtexMetaDataImpl::addLargeHeaders(const uint8_t* data, size_t size, FilePos valuepos) {
  std::vector<std::unique_ptr<Entry>> parsed;
  Cursor c = {data, size, 0};
  while (!c.done()) {
    std::unique_ptr<Entry> e(new Entry);
    uint8_t type = 0;
    if (!readKeyTypeSize(c, e->key, type, e->datasize) || !c.take(&e->zipsize, 4)) return false;
    e->type = MetaDataType(type);
    e->large = true;
    e->pos = valuepos;
    // Only the headers are read here. With valuepos 1000 and zip sizes 300 and 50, the values
    // start at 1000 and 1300. loaded stays false, so valueOf() fetches them later.
    valuepos += e->zipsize;
    parsed.push_back(std::move(e));
  }
  for (auto& e : parsed) add(std::move(e));
  return true;
}

PtexMetaDataImpl::Entry* PtexMetaDataImpl::entry(const char* key) {
  // The lookup builds a std::string from key, which must not be done from null.
  if (!key) return 0;
  auto found = index_.find(key);
  return found == index_.end() ? 0 : entries_[found->second].get();
}

const uint8_t* PtexMetaDataImpl::valueOf(Entry* e) {
  if (!e->loaded.load(std::memory_order_acquire)) {
    AutoMutex lock(reader_.ioMutex());
    // Another thread may have loaded the value during the wait for the mutex; under the mutex a
    // relaxed load is enough.
    if (!e->loaded.load(std::memory_order_relaxed)) {
      std::vector<uint8_t> value;
      // On failure loaded stays false, so the next access tries the read again.
      if (!reader_.readLargeMetaValue(e->pos, e->zipsize, e->datasize, value)) return 0;
      value.push_back(0);
      e->value.swap(value);
      memSize_.fetch_add(int64_t(e->value.size()), std::memory_order_relaxed);
      reader_.mem_.add(int64_t(e->value.size()));
      // Set last: a thread that sees true also sees the finished bytes. They do not change after
      // this, so returned pointers stay good as long as the entry.
      e->loaded.store(true, std::memory_order_release);
    }
  }
  return e->value.data();
}

// An index out of range leaves key and type untouched.
void PtexMetaDataImpl::getKey(int index, const char*& key, Ptex::MetaDataType& type) {
  if (Entry* e = entry(index)) {
    key = e->key.c_str();
    type = e->type;
  }
}

bool PtexMetaDataImpl::findKey(const char* key, int& index, Ptex::MetaDataType& type) {
  auto found = key ? index_.find(key) : index_.end();
  if (found == index_.end()) {
    index = -1;
    return false;
  }
  index = found->second;
  type = entries_[index]->type;
  return true;
}

void PtexMetaDataImpl::getValue(const char* key, const char*& value) {
  Entry* e = entry(key);
  value = (e && e->type == mdt_string) ? reinterpret_cast<const char*>(valueOf(e)) : 0;
}

void PtexMetaDataImpl::getValue(int index, const char*& value) {
  Entry* e = entry(index);
  value = (e && e->type == mdt_string) ? reinterpret_cast<const char*>(valueOf(e)) : 0;
}

template <typename T>
void PtexMetaDataImpl::typedValue(Entry* e, MetaDataType type, const T*& value, int& count) {
  const uint8_t* bytes = (e && e->type == type) ? valueOf(e) : 0;
  if (!bytes) {
    value = 0;
    count = 0;
    return;
  }
  value = reinterpret_cast<const T*>(bytes);
  // A partial last element is dropped: 10 bytes read as int32_t give a count of 2.
  count = int(e->datasize / sizeof(T));
}

void PtexMetaDataImpl::getValue(const char* key, const int8_t*& value, int& count) {
  typedValue(entry(key), mdt_int8, value, count);
}
void PtexMetaDataImpl::getValue(int index, const int8_t*& value, int& count) {
  typedValue(entry(index), mdt_int8, value, count);
}
void PtexMetaDataImpl::getValue(const char* key, const int16_t*& value, int& count) {
  typedValue(entry(key), mdt_int16, value, count);
}
void PtexMetaDataImpl::getValue(int index, const int16_t*& value, int& count) {
  typedValue(entry(index), mdt_int16, value, count);
}
void PtexMetaDataImpl::getValue(const char* key, const int32_t*& value, int& count) {
  typedValue(entry(key), mdt_int32, value, count);
}
void PtexMetaDataImpl::getValue(int index, const int32_t*& value, int& count) {
  typedValue(entry(index), mdt_int32, value, count);
}
void PtexMetaDataImpl::getValue(const char* key, const float*& value, int& count) {
  typedValue(entry(key), mdt_float, value, count);
}
void PtexMetaDataImpl::getValue(int index, const float*& value, int& count) {
  typedValue(entry(index), mdt_float, value, count);
}
void PtexMetaDataImpl::getValue(const char* key, const double*& value, int& count) {
  typedValue(entry(key), mdt_double, value, count);
}
void PtexMetaDataImpl::getValue(int index, const double*& value, int& count) {
  typedValue(entry(index), mdt_double, value, count);
}

PTEX_NAMESPACE_END
