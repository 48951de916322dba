// Replacing a file: the new file is written beside the old one under a name
// nobody can predict, made without following links, put on the disk and renamed
// over the old one in one step; on any failure the old file stays as it was and
// nothing is left beside it. The scratch file honours TMPDIR.

#include "FileFaults.h"
#include "WriterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quilt::test {
namespace {

namespace fs = std::filesystem;
using Ptex::FaceInfo;
using Ptex::Res;

// Writes a one-face uint8 RGB file of 64x64 texels of noise, without mip-maps;
// false, with the error text in `error`, when close fails.
bool writeNoise(const std::string& path, uint32_t seed, std::string& error) {
  Ptex::String text;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 1, text, false);
  if (!w) {
    error = text;
    return false;
  }
  w->writeFace(0, FaceInfo(Res(6, 6)), noiseBytes(64 * 64 * 3, seed).data());
  const bool closed = w->close(text);
  w->release();
  error = text;
  return closed;
}

std::string folderFor(const std::string& name) {
  const std::string dir = scratchPath(name);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = folderFor(::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = dir + "/texture.ptx";
    std::string error;
    ASSERT_TRUE(writeNoise(path, 1, error)) << error;
    old = readFileBytes(path);
    fileCalls::clearLog();
  }
  void TearDown() override { fileCalls::failRenames(false); }

  std::string dir, path;
  std::vector<uint8_t> old;
};

TEST_F(Replace, ALinkWhereTheNewFileOnceWentIsNotFollowed) {
  // In a shared folder anyone may plant a link under the name the new file
  // used to get; writing must not go through it to the file it names.
  const std::string victim = dir + "/victim";
  std::ofstream(victim) << "someone else's file";
  fs::create_symlink(victim, path + ".new");
  std::string error;
  ASSERT_TRUE(writeNoise(path, 2, error)) << error;
  std::vector<uint8_t> bytes = readFileBytes(victim);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "someone else's file");
  EXPECT_TRUE(fs::is_symlink(path + ".new"));
  EXPECT_NE(readFileBytes(path), old);
  Texture t(path);
  ASSERT_TRUE(t.tx);
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"texture.ptx", "texture.ptx.new", "victim"}));
}

TEST_F(Replace, TheNewFileIsOnTheDiskBeforeItTakesTheOldOnesPlace) {
  std::string error;
  ASSERT_TRUE(writeNoise(path, 2, error)) << error;
  const std::vector<std::string> calls = fileCalls::log();
  // The last rename puts a file beside the target in its place; that file was
  // synced before it.
  size_t renameAt = calls.size();
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].rfind("rename ", 0) == 0 && calls[i].size() > path.size() &&
        calls[i].compare(calls[i].size() - path.size() - 1, std::string::npos, " " + path) == 0)
      renameAt = i;
  ASSERT_LT(renameAt, calls.size()) << "no rename over " << path;
  const std::string from = calls[renameAt].substr(7, calls[renameAt].size() - 7 - path.size() - 1);
  EXPECT_EQ(from.rfind(path + ".new-", 0), 0u) << from;
  EXPECT_NE(std::find(calls.begin(), calls.begin() + long(renameAt), "fsync " + from),
            calls.begin() + long(renameAt))
      << "the new file was not synced before the rename";
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"texture.ptx"});
}

TEST_F(Replace, AFailedRenameKeepsTheOldFileAndRemovesTheNewOne) {
  fileCalls::failRenames(true);
  std::string error;
  EXPECT_FALSE(writeNoise(path, 2, error));
  fileCalls::failRenames(false);
  EXPECT_EQ(error, "Can't write to ptex file: " + path + "\nInput/output error");
  EXPECT_EQ(readFileBytes(path), old);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"texture.ptx"});
}

TEST_F(Replace, AFullDiskKeepsTheOldFileAndRemovesTheNewOne) {
  Ptex::String text;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 3, -1, 1, text, false);
  ASSERT_TRUE(w) << text;
  EXPECT_TRUE(w->writeFace(0, FaceInfo(Res(6, 6)), noiseBytes(64 * 64 * 3, 2).data()));
  // Meta data goes to the new file only: the scratch file, as large as the
  // face, still fits on the disk, the new file does not.
  const std::vector<uint8_t> padding = noiseBytes(32768, 3);
  w->writeMeta("padding", reinterpret_cast<const int8_t*>(padding.data()), int(padding.size()));
  {
    FileSizeLimit full((long long)old.size() + 2048);
    EXPECT_FALSE(w->close(text));
  }
  w->release();
  EXPECT_EQ(std::string(text), "PtexWriter error: file write failed\nPtex file: " + path);
  EXPECT_EQ(readFileBytes(path), old);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"texture.ptx"});
}

// Sets or clears environment variables for the life of the object.
class Environment {
 public:
  void set(const char* name, const char* value) {
    const char* was = getenv(name);
    saved_.push_back({name, was ? was : "", was != nullptr});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->existed)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool existed;
  };
  std::vector<Saved> saved_;
};

TEST(ScratchFile, GoesToTmpdirWhenNeitherTempNorTmpIsSet) {
  const std::string tmpdir = scratchPath("no-such-tmpdir");
  Environment env;
  env.set("TEMP", nullptr);
  env.set("TMP", nullptr);
  env.set("TMPDIR", tmpdir.c_str());
  const std::string path = scratchPath("scratch.ptx");
  Ptex::String error;
  EXPECT_EQ(PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 1, -1, 1, error),
            nullptr);
  const std::string start = "Error creating temp file: " + tmpdir + "/PtexTmp";
  EXPECT_EQ(error.substr(0, start.size()), start) << error;
}

}  // namespace
}  // namespace quilt::test
