// Meta data as the writer stores it: every value type, the small/large split
// at 1 KiB, order of first appearance, re-written keys and the barrier.

#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace quilt::test {
namespace {

// The tests here differ only in the writeMeta calls made by body. No body writes a face, so
// everything a test checks in the decoded file comes from meta data or from the writer's defaults.
RawPtexFile writeMetaFile(const std::string& name, const std::function<void(PtexWriter*)>& body) {
  return writeAndDecode(name, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, true, body);
}

// Copies the values as they lie in memory, so the expected bytes follow the host's byte order. On
// a little-endian machine the int16 values -32768 and 32767 become 00 80 ff 7f.
template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<uint8_t> b(values.size() * sizeof(T));
  memcpy(b.data(), values.data(), b.size());
  return b;
}

// The result points into f.meta and is valid only while f lives and its meta vector is unchanged.
// Null means that no entry has the key.
const RawMetaEntry* find(const RawPtexFile& f, const std::string& key) {
  for (const RawMetaEntry& e : f.meta)
    if (e.key == key) return &e;
  return nullptr;
}

TEST(MetaData, StoresEveryTypeWithItsExactBytes) {
  const std::vector<int8_t> i8 = {-128, 0, 127};
  const std::vector<int16_t> i16 = {-32768, 32767};
  const std::vector<int32_t> i32 = {std::numeric_limits<int32_t>::min(), 7};
  // -0.0f equals 0.0f as a number and differs only in its sign bit, so a lost sign shows up only
  // because the test compares bytes.
  const std::vector<float> f32 = {-0.0f, 1.5f, std::numeric_limits<float>::infinity()};
  const std::vector<double> f64 = {std::numeric_limits<double>::max(), -1e-300};
  RawPtexFile f = writeMetaFile("types.ptx", [&](PtexWriter* w) {
    w->writeMeta("name", "caf\xc3\xa9\ttab");
    w->writeMeta("empty", "");
    // The last argument counts elements, not bytes: the two int32 values below are passed as 2 and
    // stored as 8 bytes.
    w->writeMeta("i8", i8.data(), int(i8.size()));
    w->writeMeta("i16", i16.data(), int(i16.size()));
    w->writeMeta("i32", i32.data(), int(i32.size()));
    w->writeMeta("f32", f32.data(), int(f32.size()));
    w->writeMeta("f64", f64.data(), int(f64.size()));
  });
  // A fatal assertion, because the checks below index entries 0 to 6.
  ASSERT_EQ(f.meta.size(), 7u);
  const char* keys[] = {"name", "empty", "i8", "i16", "i32", "f32", "f64"};
  Ptex::MetaDataType types[] = {Ptex::mdt_string, Ptex::mdt_string, Ptex::mdt_int8,
                                Ptex::mdt_int16,  Ptex::mdt_int32,  Ptex::mdt_float,
                                Ptex::mdt_double};
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(f.meta[i].key, keys[i]) << "entries keep the order they were written in";
    EXPECT_EQ(f.meta[i].type, types[i]) << keys[i];
    EXPECT_FALSE(f.meta[i].large) << keys[i];
  }
  std::string name = "caf\xc3\xa9\ttab";
  // The range ends one past size() to take in the terminator: 9 characters give 10 stored bytes.
  EXPECT_EQ(f.meta[0].data, std::vector<uint8_t>(name.c_str(), name.c_str() + name.size() + 1))
      << "NUL included";
  // An empty string still has its terminator, so its value is one byte long, not zero.
  EXPECT_EQ(f.meta[1].data, std::vector<uint8_t>{0});
  EXPECT_EQ(f.meta[2].data, bytesOf(i8));
  EXPECT_EQ(f.meta[3].data, bytesOf(i16));
  EXPECT_EQ(f.meta[4].data, bytesOf(i32));
  EXPECT_EQ(f.meta[5].data, bytesOf(f32));
  EXPECT_EQ(f.meta[6].data, bytesOf(f64));
  EXPECT_TRUE(f.hasBarrier);
  EXPECT_EQ(f.ext.lmdheaderzipsize, 0u);
}

TEST(MetaData, ValuesOverOneKiBGoToTheLargeSectionInOrder) {
  std::vector<int32_t> big(257, 3);    // 1028 bytes: large
  std::vector<int8_t> limit(1024, 1);  // exactly 1024: still small
  std::string text(1500, 'x');
  RawPtexFile f = writeMetaFile("large.ptx", [&](PtexWriter* w) {
    w->writeMeta("big", big.data(), int(big.size()));
    w->writeMeta("limit", limit.data(), int(limit.size()));
    w->writeMeta("text", text.c_str());
    w->writeMeta("small", "s");
  });
  ASSERT_EQ(f.meta.size(), 4u);
  // File order: small entries first, then the large ones.
  EXPECT_EQ(f.meta[0].key, "limit");
  // The small entries keep their own order although "big" was written before both of them.
  EXPECT_EQ(f.meta[1].key, "small");
  EXPECT_EQ(f.meta[2].key, "big");
  EXPECT_EQ(f.meta[3].key, "text");
  EXPECT_FALSE(f.meta[0].large);
  EXPECT_TRUE(f.meta[2].large);
  EXPECT_EQ(f.meta[2].data, bytesOf(big));
  // 1500 characters plus the terminating NUL.
  EXPECT_EQ(f.meta[3].data.size(), 1501u);
  EXPECT_GT(f.ext.lmdheaderzipsize, 0u);
  // Without edits the edit position is the end of the file, so the large values lie wholly before
  // it.
  EXPECT_EQ(f.ext.editdatapos, f.bytes.size());
}

TEST(MetaData, OnlyLargeEntriesStillGetTheBarrierAndNoSmallBlock) {
  // 200 doubles take 1600 bytes, which is over the 1024-byte limit.
  std::vector<double> big(200, 0.25);
  RawPtexFile f = writeMetaFile(
      "onlylarge.ptx", [&](PtexWriter* w) { w->writeMeta("big", big.data(), int(big.size())); });
  // The block is left out altogether. A compressed empty block would have a non-zero zip size,
  // since a zlib stream has a header and a checksum even without content.
  EXPECT_EQ(f.header.metadatazipsize, 0u);
  EXPECT_EQ(f.header.metadatamemsize, 0u);
  EXPECT_TRUE(f.hasBarrier);
  ASSERT_EQ(f.meta.size(), 1u);
  EXPECT_EQ(f.meta[0].data, bytesOf(big));
}

TEST(MetaData, RewritingAKeyReplacesTypeAndValueInPlace) {
  const int16_t second[2] = {4, 5};
  RawPtexFile f = writeMetaFile("rewrite.ptx", [&](PtexWriter* w) {
    w->writeMeta("first", "one");
    w->writeMeta("again", "old");
    w->writeMeta("last", "three");
    // The second write uses another type and length, so the entry must take over all three of
    // type, size and bytes, while its place between "first" and "last" stays.
    w->writeMeta("again", second, 2);
  });
  ASSERT_EQ(f.meta.size(), 3u);
  EXPECT_EQ(f.meta[1].key, "again");
  EXPECT_EQ(f.meta[1].type, Ptex::mdt_int16);
  EXPECT_EQ(f.meta[1].data, (std::vector<uint8_t>{4, 0, 5, 0}));
}

TEST(MetaData, RewritingCanMoveAValueBetweenSmallAndLarge) {
  // With its NUL this takes 2001 bytes and would be large; the later value takes 10 and is small.
  std::string longText(2000, 'q');
  RawPtexFile f = writeMetaFile("move.ptx", [&](PtexWriter* w) {
    w->writeMeta("a", longText.c_str());
    w->writeMeta("b", "b");
    w->writeMeta("a", "short now");
  });
  ASSERT_EQ(f.meta.size(), 2u);
  // Had "a" stayed large, it would come after "b" in file order.
  EXPECT_EQ(f.meta[0].key, "a");
  EXPECT_FALSE(f.meta[0].large);
  EXPECT_EQ(f.ext.lmdheaderzipsize, 0u);
}

TEST(MetaData, KeysUpTo254CharactersAreStored) {
  // The key size is stored in one byte and counts the NUL, so 254 characters give 255, the highest
  // value that fits.
  std::string key(254, 'k');
  RawPtexFile f =
      writeMetaFile("longkey.ptx", [&](PtexWriter* w) { w->writeMeta(key.c_str(), "v"); });
  ASSERT_EQ(f.meta.size(), 1u);
  EXPECT_EQ(f.meta[0].key, key);
  EXPECT_TRUE(find(f, key));
}

TEST(MetaData, MetaDataAloneMakesAFileWithEveryFaceBlack) {
  RawPtexFile f =
      writeMetaFile("metaonly.ptx", [&](PtexWriter* w) { w->writeMeta("only", "meta"); });
  // The file is opened for one face that is never written, and it must still be present, as a
  // constant face with value 0.
  ASSERT_EQ(f.faces.size(), 1u);
  EXPECT_TRUE(f.faces[0].info.isConstant());
  EXPECT_EQ(f.constPixel(0)[0], 0);
}

}  // namespace
}  // namespace quilt::test
