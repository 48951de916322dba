#ifndef PtexTextureTable_h
#define PtexTextureTable_h

// Open-addressing hash table from path to texture, read without locks.
//
// Entries are only ever added. Lookups load the current table and probe it; an
// insertion takes a mutex, and growth builds a new table and publishes it, keeping
// the old ones alive until the table is destroyed, so a concurrent lookup never
// touches freed memory (at worst it misses a key added meanwhile, and then takes the
// insertion path, which looks again under the mutex).

#include "Ptexture.h"

#include <atomic>
#include <memory>
#include <vector>

PTEX_NAMESPACE_BEGIN

// Fast hash of a string of known length, eight bytes at a time.
inline uint32_t hashPath(const char* s, size_t length)
{
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h = 0x243F6A8885A308D3ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, s + i, 8);
        h = (h ^ word) * k;
    }
    if (i < length) {
        uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (length >= 8) {
            // The last eight bytes, shifted so only the unhashed tail remains: the same
            // word as copying the tail, without a library call of variable length.
            memcpy(&word, s + length - 8, 8);
            word >>= 8 * (8 - (length - i));
        } else
#endif
            memcpy(&word, s + i, length - i);
        h = (h ^ word) * k;
    }
    h ^= h >> 29;
    h *= 0xD6E8FEB86659FD93ull;
    return uint32_t(h >> 32);
}

// T must provide keyHash(), keyLength() and keyData().
template <typename T>
class TextureTable {
public:
    TextureTable() : _current(new Table(64))
    {
        _tables.emplace_back(_current.load(std::memory_order_relaxed));
    }

    T* find(const char* key, size_t length, uint32_t hash) const
    {
        const Table* table = _current.load(std::memory_order_acquire);
        for (size_t i = hash & table->mask;; i = (i + 1) & table->mask) {
            T* value = table->slots[i].load(std::memory_order_acquire);
            if (!value) return 0;
            if (value->keyHash() == hash && value->keyLength() == length &&
                memcmp(value->keyData(), key, length) == 0)
                return value;
        }
    }

    // The entry for key, made by make() and added if there is none.
    template <typename Make>
    T* findOrInsert(const char* key, size_t length, uint32_t hash, Make make)
    {
        AutoMutex lock(_insertMutex);
        if (T* found = find(key, length, hash)) return found;
        Table* table = _current.load(std::memory_order_relaxed);
        if ((_count + 1) * 2 > table->mask + 1) table = grow(table);
        T* value = make();
        insertInto(table, value);
        _count++;
        return value;
    }

    size_t size() const
    {
        AutoMutex lock(_insertMutex);
        return _count;
    }

    // Calls f for every entry (entries added meanwhile may be missed).
    template <typename F>
    void forEach(F f) const
    {
        const Table* table = _current.load(std::memory_order_acquire);
        for (size_t i = 0; i <= table->mask; i++)
            if (T* value = table->slots[i].load(std::memory_order_acquire)) f(value);
    }

    size_t memSize() const
    {
        AutoMutex lock(_insertMutex);
        size_t bytes = sizeof(*this);
        for (const auto& t : _tables) bytes += sizeof(Table) + (t->mask + 1) * sizeof(std::atomic<T*>);
        return bytes;
    }

private:
    struct Table {
        explicit Table(size_t capacity) : mask(capacity - 1), slots(new std::atomic<T*>[capacity])
        {
            for (size_t i = 0; i < capacity; i++) slots[i].store(0, std::memory_order_relaxed);
        }
        size_t mask;
        std::unique_ptr<std::atomic<T*>[]> slots;
    };

    static void insertInto(Table* table, T* value)
    {
        size_t i = value->keyHash() & table->mask;
        while (table->slots[i].load(std::memory_order_relaxed)) i = (i + 1) & table->mask;
        table->slots[i].store(value, std::memory_order_release);
    }

    Table* grow(Table* old)
    {
        Table* table = new Table((old->mask + 1) * 2);
        _tables.emplace_back(table);
        for (size_t i = 0; i <= old->mask; i++)
            if (T* value = old->slots[i].load(std::memory_order_relaxed)) insertInto(table, value);
        _current.store(table, std::memory_order_release);
        return table;
    }

    std::atomic<Table*> _current;
    std::vector<std::unique_ptr<Table>> _tables;  // every table ever used, for late readers
    size_t _count = 0;
    mutable Mutex _insertMutex;
};

PTEX_NAMESPACE_END

#endif
