// An incremental edit that fails part way (here on a full disk) leaves the file
// exactly as it was, so the next edit neither finds nor counts its remains.

#include "FileFaults.h"
#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace quilt::test {
namespace {

using Ptex::FaceInfo;
using Ptex::Res;

constexpr int kFaces = 3;

// 128x128 uint8 RGB texels: a face edit of 48 KB, stored uncompressed.
std::vector<uint8_t> bigFace(uint32_t seed) { return noiseBytes(128 * 128 * 3, seed); }

class RecordingErrors : public PtexErrorHandler {
 public:
  void reportError(const char* error) override { messages.push_back(error); }
  std::vector<std::string> messages;
};

// A file of three 8x8 faces with one meta data entry, and its bytes.
class FailedEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    path = scratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name() +
                       std::string(".ptx"));
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, kFaces, error);
    ASSERT_TRUE(w) << error;
    w->writeMeta("stage", "base");
    for (int f = 0; f < kFaces; f++)
      w->writeFace(f, FaceInfo(Res(3, 3)), noiseBytes(64 * 3, uint32_t(f)).data());
    ASSERT_TRUE(w->close(error)) << error;
    w->release();
    before = readFileBytes(path);
  }

  PtexWriter* edit() {
    Ptex::String error;
    PtexWriter* w =
        PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 3, -1, kFaces, error);
    EXPECT_TRUE(w) << error;
    return w;
  }

  std::string path;
  std::vector<uint8_t> before;
};

TEST_F(FailedEdit, LeavesTheFileAsItWasAndTheNextEditCountsOnlyItself) {
  // A disk with room for a few KB more: the small face fits, the large one does not.
  Ptex::String error;
  {
    PtexWriter* w = edit();
    ASSERT_TRUE(w);
    FileSizeLimit full((long long)before.size() + 4096);
    EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(3, 3)), noiseBytes(64 * 3, 99).data()));
    w->writeFace(1, FaceInfo(Res(7, 7)), bigFace(1).data());
    w->writeMeta("stage", "first edit");
    EXPECT_FALSE(w->close(error));
    w->release();
  }
  EXPECT_EQ(std::string(error), "PtexWriter error: file write failed\nPtex file: " + path);
  EXPECT_EQ(readFileBytes(path), before)
      << "the failed edit left " << readFileBytes(path).size() - before.size() << " bytes behind";

  // The next edit, with room: it alone is in the file.
  const std::vector<uint8_t> second = bigFace(2);
  PtexWriter* w = edit();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->writeFace(2, FaceInfo(Res(7, 7)), second.data()));
  w->writeMeta("stage", "second edit");
  ASSERT_TRUE(w->close(error)) << error;
  w->release();

  RecordingErrors errors;
  PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, nullptr, &errors));
  PtexPtr<PtexTexture> t(cache->get(path.c_str(), error));
  ASSERT_TRUE(t) << error;
  EXPECT_TRUE(t->hasEdits());
  EXPECT_EQ(t->getFaceInfo(0).res.u(), 8);
  EXPECT_EQ(t->getFaceInfo(1).res.u(), 8);
  ASSERT_EQ(t->getFaceInfo(2).res.u(), 128);
  std::vector<uint8_t> texels(second.size());
  t->getData(2, texels.data(), 0);
  EXPECT_EQ(texels, second);
  const char* stage = nullptr;
  t->getMetaData()->getValue("stage", stage);
  EXPECT_STREQ(stage, "second edit");
  EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST_F(FailedEdit, ThatIsRefusedLeavesTheFileAsItWas) {
  // Not the disk: a face id out of range poisons the edit after one face went in.
  PtexWriter* w = edit();
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->writeFace(1, FaceInfo(Res(3, 3)), noiseBytes(64 * 3, 7).data()));
  EXPECT_FALSE(w->writeFace(kFaces, FaceInfo(Res(3, 3)), noiseBytes(64 * 3, 8).data()));
  Ptex::String error;
  EXPECT_FALSE(w->close(error));
  w->release();
  EXPECT_EQ(readFileBytes(path), before);
}

}  // namespace
}  // namespace quilt::test
