/*
 * Checks a hash table that maps byte-string keys to items allocated and owned outside it. One test
 * has four threads look up and insert the same keys at once and then compares the pointers each
 * thread got; another inserts keys that share their first eight bytes. The last checks the byte
 * comparison by itself, with no table. Callers pass the key's hash in themselves, so it must come
 * from the same hashPath that Item uses.
 */
#include "cache/TextureTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Provides the three accessors the table's element type needs here. The hash is computed once from
// the constructor argument, so it does not depend on key being initialised first.
struct Item {
  Item(const std::string& k) : key(k), hash(Ptex::hashPath(k.data(), k.size())) {}
  uint32_t keyHash() const { return hash; }
  size_t keyLength() const { return key.size(); }
  const char* keyData() const { return key.data(); }
  std::string key;
  uint32_t hash;
};

TEST(TextureTable, EveryKeyGetsOneEntryUnderConcurrentInsertion) {
  Ptex::TextureTable<Item> table;
  std::vector<std::unique_ptr<Item>> made;
  std::mutex madeMutex;
  const int keys = 2000;
  // Each thread writes only its own row, so the rows need no lock; they are read after the joins.
  std::vector<std::vector<Item*>> seen(4, std::vector<Item*>(keys));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < keys; i++) {
        // Threads walk the keys in different orders; lookups race with growth.
        int k = (t % 2) ? keys - 1 - i : i;
        std::string key = "textures/face_" + std::to_string(k) + ".ptx";
        Item* found = table.find(key.data(), key.size(), Ptex::hashPath(key.data(), key.size()));
        if (!found)
          found = table.findOrInsert(key.data(), key.size(), Ptex::hashPath(key.data(), key.size()),
                                     [&] {
                                       // All four threads append to made, and a growing vector may
                                       // move its storage, so the append and the back() call share
                                       // one lock.
                                       std::lock_guard<std::mutex> lock(madeMutex);
                                       made.emplace_back(new Item(key));
                                       return made.back().get();
                                     });
        seen[t][k] = found;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(table.size(), size_t(keys));
  // An extra item here would mean the creation callback ran twice for some key, even if the table
  // kept only one result.
  EXPECT_EQ(made.size(), size_t(keys));
  for (int k = 0; k < keys; k++) {
    for (int t = 1; t < 4; t++) ASSERT_EQ(seen[t][k], seen[0][k]) << k;
    EXPECT_EQ(seen[0][k]->key, "textures/face_" + std::to_string(k) + ".ptx");
  }
}

TEST(TextureTable, KeysDifferingOnlyAfterEightBytesAreDistinct) {
  Ptex::TextureTable<Item> table;
  std::vector<std::unique_ptr<Item>> items;
  // The third key is exactly the shared eight bytes, so it also checks that a key is not confused
  // with longer ones it begins.
  for (const char* key : {"abcdefgh1", "abcdefgh2", "abcdefgh", "abcdefgh12345678"}) {
    std::string k(key);
    items.emplace_back(new Item(k));
    Item* item = items.back().get();
    EXPECT_EQ(table.findOrInsert(k.data(), k.size(), item->hash, [&] { return item; }), item)
        << key;
  }
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.find("abcdefgh2", 9, Ptex::hashPath("abcdefgh2", 9)), items[1].get());
  // This key was not inserted and differs from two stored keys only in its ninth byte.
  EXPECT_EQ(table.find("abcdefgh3", 9, Ptex::hashPath("abcdefgh3", 9)), nullptr);
}

// Keys of every length up to a few wide loads: one differing byte anywhere makes
// them differ, and equal keys are equal however they are aligned.
TEST(TextureTable, KeysDifferingInAnyOneByteAreDifferent) {
  for (size_t length = 0; length <= 70; length++) {
    // The spare bytes keep both buffers non-empty at length 0 and leave room for the shift of two
    // in b.
    std::string a(length + 1, ' '), b(length + 3, ' ');
    for (size_t i = 0; i < length; i++) a[i] = b[i + 2] = char('a' + (i * 7) % 26);
    const char* keyA = a.data();
    const char* keyB = b.data() + 2;  // a different alignment
    EXPECT_TRUE(Ptex::sameBytes(keyA, keyB, length)) << length;
    for (size_t i = 0; i < length; i++) {
      // Flipping 0x20 changes only the letter's case, for example 'a' (0x61) to 'A' (0x41). The
      // same flip below restores it, so exactly one byte differs in each comparison.
      b[i + 2] ^= 0x20;
      EXPECT_FALSE(Ptex::sameBytes(keyA, keyB, length)) << length << " " << i;
      b[i + 2] ^= 0x20;
    }
  }
}

}  // namespace
