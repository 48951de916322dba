// Writer errors: the exact texts, that any error poisons the writer and
// leaves no file behind, and that nothing written means nothing created.

#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quilt::test {
namespace {

using Ptex::FaceInfo;
using Ptex::Res;

// The attributes are plain ints so that a case can hold values outside the enums, such as mesh
// type 2 or -1; the test casts them on the way into open.
struct FormatCase {
  int mt, dt, nchannels, alphachan;
  const char* error;
};

class OpenFormat : public ::testing::TestWithParam<FormatCase> {};

// Bad attributes must be caught by open itself: it returns null, so there is no writer to close or
// release, and the text is in `error`.
TEST_P(OpenFormat, RejectsBadAttributesWithTheirText) {
  const FormatCase& c = GetParam();
  std::string path = scratchPath("format.ptx");
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::MeshType(c.mt), Ptex::DataType(c.dt),
                                   c.nchannels, c.alphachan, 4, error);
  EXPECT_EQ(w, nullptr);
  EXPECT_STREQ(error.c_str(), c.error);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Several cases sit right at a limit. With 3 channels the last valid alpha index is 2, so 3 is one
// too far, and -2 is one below the -1 that stands for no alpha. 70000 channels do not fit in 16
// bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFormat,
    ::testing::Values(FormatCase{2, 0, 1, -1, "PtexWriter error: Invalid mesh type"},
                      FormatCase{-1, 0, 1, -1, "PtexWriter error: Invalid mesh type"},
                      FormatCase{1, 4, 1, -1, "PtexWriter error: Invalid data type"},
                      FormatCase{1, 0, 0, -1, "PtexWriter error: Invalid number of channels"},
                      FormatCase{1, 0, -3, -1, "PtexWriter error: Invalid number of channels"},
                      FormatCase{1, 0, 70000, -1, "PtexWriter error: Invalid number of channels"},
                      FormatCase{1, 0, 3, 3, "PtexWriter error: Invalid alpha channel"},
                      FormatCase{1, 0, 3, -2, "PtexWriter error: Invalid alpha channel"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each test opens a fresh writer for two one-channel uint8 faces, provokes one error and hands the
// expected text to expectPoisoned. The writer stays open until TearDown, so a failed close is
// followed by a release as well.
class PoisonedWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    path = scratchPath("poisoned.ptx");
    writer = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 2, error);
    ASSERT_TRUE(writer) << error;
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and `writer` is null then.
    if (writer) writer->release();
  }

  // After the first error every write fails, close reports the first error
  // with the file named, and no file appears.
  void expectPoisoned(const std::string& message) {
    // Res(2, 2) is 4x4, hence 16 texels; the one differing value keeps the face from being
    // uniform. Both writes below are valid in themselves, with ids 0 and 1 in a file of two faces,
    // so just the earlier error can make them fail.
    std::vector<uint8_t> texels(16, 1);
    texels[3] = 2;
    uint8_t value = 4;
    EXPECT_FALSE(writer->writeFace(0, FaceInfo(Res(2, 2)), texels.data()));
    EXPECT_FALSE(writer->writeConstantFace(1, FaceInfo(), &value));
    // A string of its own keeps the message of close apart from anything left in `error` by open.
    Ptex::String closeError;
    EXPECT_FALSE(writer->close(closeError));
    EXPECT_EQ(closeError.c_str(), message + "\nPtex file: " + path);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(leftoversBeside(path).empty());
  }

  std::string path;
  Ptex::String error;
  PtexWriter* writer = nullptr;
};

// With two faces the valid ids are 0 and 1, so 2 is the first one past the end. The good write
// before it must not save the file: close fails all the same.
TEST_F(PoisonedWriter, ByAFaceIdOutOfRange) {
  uint8_t value = 1;
  EXPECT_TRUE(writer->writeConstantFace(0, FaceInfo(), &value));
  EXPECT_FALSE(writer->writeConstantFace(2, FaceInfo(), &value));
  EXPECT_FALSE(writer->writeFace(-1, FaceInfo(), &value));
  expectPoisoned("PtexWriter error: faceid out of range");
}

// writeMeta returns nothing, so the error shows up in the writes and the close that follow it.
TEST_F(PoisonedWriter, ByAMetaKeyTooLong) {
  std::string key(256, 'k');
  writer->writeMeta(key.c_str(), "v");
  expectPoisoned("PtexWriter error: meta data key too long (max=255) \"" + key + "\"");
}

// With its terminating zero the key takes 256 bytes, which a single length byte would store as 0.
// The longest usable key is therefore 254 characters, and this text names that limit, while a key
// of 256 gets the text with 255.
TEST_F(PoisonedWriter, ByAKeyWhoseLengthByteWouldWrap) {
  std::string key(255, 'k');
  writer->writeMeta(key.c_str(), "v");
  expectPoisoned("PtexWriter error: meta data key too long (max=254) \"" + key + "\"");
}

// The array holds an element so that the pointer is valid; the count of 0 is what gets rejected.
TEST_F(PoisonedWriter, ByAnEmptyMetaValue) {
  const int32_t none[1] = {0};
  writer->writeMeta("nothing", none, 0);
  expectPoisoned("PtexWriter error: meta data size <= 0 for \"nothing\"");
}

// Resolutions are logarithms, so 0 is a valid side of one texel while -1 has no size.
TEST_F(PoisonedWriter, ByANegativeFaceResolution) {
  uint8_t value = 1;
  EXPECT_FALSE(writer->writeFace(0, FaceInfo(Res(-1, 2)), &value));
  expectPoisoned("PtexWriter error: invalid face res");
}

// The face id and the resolution are valid here, so the null pointer is what raises the error.
TEST_F(PoisonedWriter, ByMissingFaceData) {
  EXPECT_FALSE(writer->writeFace(0, FaceInfo(Res(1, 1)), nullptr));
  expectPoisoned("PtexWriter error: null face data");
}

// The resolution is known just when a face arrives, so open succeeds and writeFace is the first
// call that can refuse it.
TEST(TriangleResolution, AnAsymmetricFaceIsRejectedOnItsFirstWrite) {
  std::string path = scratchPath("asym.ptx");
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::mt_triangle, Ptex::dt_uint8, 1, -1, 1, error);
  ASSERT_TRUE(w);
  // Res(3, 2) is 8x4 texels, and 32 different values keep the face from being taken as constant.
  std::vector<uint8_t> texels(8 * 4);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = uint8_t(i);
  EXPECT_FALSE(w->writeFace(0, FaceInfo(Res(3, 2)), texels.data()));
  EXPECT_FALSE(w->close(error));
  EXPECT_EQ(
      error.c_str(),
      "PtexWriter error: asymmetric face res not supported for triangle textures\nPtex file: " +
          path);
  w->release();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Modes alone do not count as content: without a face or meta data, close succeeds and creates
// nothing.
TEST(NothingWritten, CreatesNoFileAndSucceeds) {
  std::string path = scratchPath("nothing.ptx");
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_float, 3, -1, 10, error);
  ASSERT_TRUE(w);
  w->setBorderModes(Ptex::m_periodic, Ptex::m_black);
  w->setEdgeFilterMode(Ptex::efm_tanvec);
  EXPECT_TRUE(w->close(error));
  EXPECT_TRUE(error.empty());
  w->release();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(NothingWritten, LeavesAnExistingFileUntouched) {
  std::string path = scratchPath("existing.ptx");
  {
    // The inner scope closes the stream, so the text is on disk before the writer opens the same
    // path.
    std::ofstream out(path);
    out << "not touched";
  }
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  ASSERT_TRUE(w);
  w->release();  // closes without a close() call
  std::vector<uint8_t> bytes = readFileBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not touched");
}

// Release has to finish the file by itself when close was not called, and must leave nothing
// beside it either.
TEST(Release, WithoutCloseStillWritesTheFile) {
  std::string path = scratchPath("released.ptx");
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  ASSERT_TRUE(w);
  uint8_t value = 9;
  EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(Res(3, 3)), &value));
  w->release();
  RawPtexFile f;
  std::string decodeError;
  ASSERT_TRUE(readRawPtexFile(path, f, decodeError)) << decodeError;
  EXPECT_EQ(f.constPixel(0)[0], 9);
  EXPECT_TRUE(leftoversBeside(path).empty());
}

// The old contents are not a Ptex file, so a successful decode shows that they were replaced as a
// whole and not appended to.
TEST(Close, ReplacesAnExistingFile) {
  std::string path = scratchPath("replaced.ptx");
  {
    std::ofstream out(path);
    out << "old contents";
  }
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  ASSERT_TRUE(w);
  uint8_t value = 1;
  w->writeConstantFace(0, FaceInfo(), &value);
  EXPECT_TRUE(w->close(error)) << error;
  w->release();
  RawPtexFile f;
  std::string decodeError;
  EXPECT_TRUE(readRawPtexFile(path, f, decodeError)) << decodeError;
}

TEST(Close, ReportsAnUnwritableTargetAndLeavesNothingBehind) {
  // scratchPath just makes up a name, so neither "missing-dir" nor "sub" exists and the new file
  // cannot be created there.
  std::string path = scratchPath("missing-dir") + "/sub/file.ptx";
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  ASSERT_TRUE(w) << "nothing is written to the path before close";
  uint8_t value = 1;
  // Face data does not go to the target yet, so the write succeeds and the bad folder shows up in
  // close.
  EXPECT_TRUE(w->writeConstantFace(0, FaceInfo(), &value));
  EXPECT_FALSE(w->close(error));
  // Named after the new file, beside the target under a name of its own.
  const std::string start = "Can't write to ptex file: " + path + ".new-";
  const std::string end = "\nNo such file or directory\nPtex file: " + path;
  const std::string text = error.c_str();
  EXPECT_EQ(text.substr(0, start.size()), start) << text;
  // The text must be longer than both fixed parts together, so the name has at least one character
  // of its own after ".new-". It also keeps the subtraction in the next check from wrapping below
  // zero.
  ASSERT_GT(text.size(), start.size() + end.size()) << text;
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
  w->release();
}

// Sets a variable of this process's environment, or with null removes it.
void setVariable(const char* name, const char* value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, so null and "" have the same effect there.
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

TEST(TempFiles, AnUnusableTemporaryFolderFailsOpenWithItsPath) {
  const char* old = std::getenv("TEMP");
  // The value is copied because the pointer from getenv may no longer be valid once the variable
  // is set anew. Later `old` is just tested for null, which tells an unset variable from an empty
  // one.
  std::string saved = old ? old : "";
  std::string dir = scratchPath("no-such-temp-dir");
  setVariable("TEMP", dir.c_str());
  std::string path = scratchPath("tempfail.ptx");
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  // The variable is put back before the first check, so a failing expectation cannot leave the
  // rest of the process with a broken temporary folder.
  setVariable("TEMP", old ? saved.c_str() : nullptr);
  EXPECT_EQ(w, nullptr);
  // The name goes on after "PtexTmp" with a part that differs from run to run, so the text is
  // checked by its start and by the piece that follows the name.
  std::string expectedStart = "Error creating temp file: " + dir + "/PtexTmp";
  const std::string text = error.c_str();
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_NE(text.find("\nNo such file or directory\nPtex file: " + path), std::string::npos)
      << text;
}

// With no file to edit there is nothing to append to, so the writer must produce a complete file
// that decodes like one from open.
TEST(Edit, OfAMissingFileBehavesLikeOpen) {
  std::string path = scratchPath("edit-new.ptx");
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::edit(path.c_str(), true, Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error);
  ASSERT_TRUE(w) << error;
  uint8_t value = 5;
  w->writeConstantFace(0, FaceInfo(), &value);
  EXPECT_TRUE(w->close(error)) << error;
  w->release();
  RawPtexFile f;
  std::string decodeError;
  ASSERT_TRUE(readRawPtexFile(path, f, decodeError)) << decodeError;
  EXPECT_EQ(f.constPixel(0)[0], 5);
}

// Alpha index 2 is out of range for 2 channels. The path does not exist either, so the text shows
// that the attributes are checked whether or not there is a file.
TEST(Edit, ChecksTheFormatFirst) {
  Ptex::String error;
  EXPECT_EQ(PtexWriter::edit(scratchPath("edit-bad.ptx").c_str(), false, Ptex::mt_quad,
                             Ptex::dt_uint8, 2, 2, 1, error),
            nullptr);
  EXPECT_STREQ(error.c_str(), "PtexWriter error: Invalid alpha channel");
}

}  // namespace
}  // namespace quilt::test
