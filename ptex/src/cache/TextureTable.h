#pragma once

// Open-addressing hash table from path to texture, read without locks.
//
// Entries are only ever added. Lookups load the current table and probe it; an
// insertion takes a mutex, and growth builds a new table and publishes it, keeping
// the old ones alive until the table is destroyed, so a concurrent lookup never
// touches freed memory (at worst it misses a key added meanwhile, and then takes the
// insertion path, which looks again under the mutex).

#include "Ptexture.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

// Eight bytes from any address, in native order.
inline uint64_t loadWord(const char* s) {
  uint64_t word;
  memcpy(&word, s, 8);
  return word;
}

// Fast hash of a string of known length, eight bytes at a time.
inline uint32_t hashPath(const char* s, size_t length) {
  const uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0x243F6A8885A308D3ull ^ length;
  size_t i = 0;
  // Two words a round (the same hash as one at a time), for fewer loop steps.
  for (; i + 16 <= length; i += 16) {
    h = (h ^ loadWord(s + i)) * k;
    h = (h ^ loadWord(s + i + 8)) * k;
  }
  if (i + 8 <= length) {
    h = (h ^ loadWord(s + i)) * k;
    i += 8;
  }
  if (i < length) {
    // The tail, zero-extended. Gathered byte by byte (at most seven) rather than
    // copied by a library call of variable length, which would cost every get a
    // stack frame.
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (length >= 8) {
      // The last eight bytes, shifted so only the unhashed tail remains: the same
      // word in one load.
      word = loadWord(s + length - 8) >> 8 * (8 - (length - i));
    } else
#endif
      for (size_t j = i; j < length; j++) word |= uint64_t(uint8_t(s[j])) << 8 * (j - i);
    h = (h ^ word) * k;
  }
  h ^= h >> 29;
  h *= 0xD6E8FEB86659FD93ull;
  return uint32_t(h >> 32);
}

// Whether the n bytes at a and b are the same. Keys compared here almost always
// match (hash and length already do), so every byte is compared without early
// exits, in a few overlapping wide loads rather than a library call.
inline bool sameBytes(const char* a, const char* b, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    auto chunkDiff = [&](size_t i) {
      return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    };
    // The first and the last sixteen bytes (overlapping for n < 32), then any between.
    __m128i diff = _mm_or_si128(chunkDiff(0), chunkDiff(n - 16));
    for (size_t i = 16; i + 16 < n; i += 16) diff = _mm_or_si128(diff, chunkDiff(i));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  if (n >= 8) {
    uint64_t diff = loadWord(a + n - 8) ^ loadWord(b + n - 8);
    for (size_t i = 0; i + 8 < n; i += 8) diff |= loadWord(a + i) ^ loadWord(b + i);
    return diff == 0;
  }
  unsigned diff = 0;
  for (size_t i = 0; i < n; i++) diff |= unsigned(uint8_t(a[i]) ^ uint8_t(b[i]));
  return diff == 0;
}

// T must provide keyHash(), keyLength() and keyData().
template <typename T>
class TextureTable {
 public:
  TextureTable() : current_(new Table(64)) {
    tables_.emplace_back(current_.load(std::memory_order_relaxed));
  }

  T* find(const char* key, size_t length, uint32_t hash) const {
    const Table* table = current_.load(std::memory_order_acquire);
    // A table's mask and slot array never change: read them once, not every probe.
    const size_t mask = table->mask;
    const std::atomic<T*>* slots = table->slots.get();
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      T* value = slots[i].load(std::memory_order_acquire);
      if (!value) return 0;
      if (value->keyHash() != hash || value->keyLength() != length) continue;
      if (sameBytes(value->keyData(), key, length)) return value;
    }
  }

  // The entry for key, made by make() and added if there is none.
  template <typename Make>
  T* findOrInsert(const char* key, size_t length, uint32_t hash, Make make) {
    AutoMutex lock(insertMutex_);
    if (T* found = find(key, length, hash)) return found;
    Table* table = current_.load(std::memory_order_relaxed);
    if ((count_ + 1) * 2 > table->mask + 1) table = grow(table);
    T* value = make();
    insertInto(table, value);
    count_++;
    return value;
  }

  size_t size() const {
    AutoMutex lock(insertMutex_);
    return count_;
  }

  // Calls f for every entry (entries added meanwhile may be missed).
  template <typename F>
  void forEach(F f) const {
    const Table* table = current_.load(std::memory_order_acquire);
    for (size_t i = 0; i <= table->mask; i++)
      if (T* value = table->slots[i].load(std::memory_order_acquire)) f(value);
  }

  size_t memSize() const {
    AutoMutex lock(insertMutex_);
    size_t bytes = sizeof(*this);
    for (const auto& t : tables_) bytes += sizeof(Table) + (t->mask + 1) * sizeof(std::atomic<T*>);
    return bytes;
  }

 private:
  struct Table {
    explicit Table(size_t capacity) : mask(capacity - 1), slots(new std::atomic<T*>[capacity]) {
      for (size_t i = 0; i < capacity; i++) slots[i].store(0, std::memory_order_relaxed);
    }
    size_t mask;
    std::unique_ptr<std::atomic<T*>[]> slots;
  };

  static void insertInto(Table* table, T* value) {
    size_t i = value->keyHash() & table->mask;
    while (table->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & table->mask;
    table->slots[i].store(value, std::memory_order_release);
  }

  Table* grow(Table* old) {
    Table* table = new Table((old->mask + 1) * 2);
    tables_.emplace_back(table);
    for (size_t i = 0; i <= old->mask; i++)
      if (T* value = old->slots[i].load(std::memory_order_relaxed)) insertInto(table, value);
    current_.store(table, std::memory_order_release);
    return table;
  }

  std::atomic<Table*> current_;
  std::vector<std::unique_ptr<Table>> tables_;  // every table ever used, for late readers
  size_t count_ = 0;
  mutable Mutex insertMutex_;
};

PTEX_NAMESPACE_END
