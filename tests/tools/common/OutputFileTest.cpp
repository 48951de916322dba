/*
 * Checks two guards around writing results: inputNamedBy finds the input that an output path would
 * overwrite, and ReplacementFile swaps in new content only as a whole. A replacement goes through
 * open, write and commit in that order, and the old file stays readable under its name until
 * commit succeeds. The tests use real files in a scratch folder and look at contents, mode and
 * leftover names.
 */
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "ScratchFolder.h"

namespace quilt {
namespace {

using test::ScratchFolder;

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  // The unnamed stream is closed at the end of this statement, so the text is in the file when the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// The names in the folder, to see that no temporary file is left behind.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  return names;
}

bool writeThrough(ReplacementFile& file, const std::string& text, std::string& error) {
  if (!file.open(error)) return false;
  // The result of write is dropped on purpose of the check: a failed write must still make commit
  // return false.
  file.write(text.data(), text.size());
  return file.commit(error);
}

TEST(OutputFile, anInputIsFoundThroughAnyPathOrLink) {
  ScratchFolder folder;
  const std::string mesh = folder.file("mesh.obj"), other = folder.file("other.obj");
  writeText(mesh, "mesh");
  writeText(other, "other");
  // The folder has to exist for "sub/../mesh.obj" to resolve.
  std::filesystem::create_directory(folder.file("sub"));
  std::filesystem::create_symlink(mesh, folder.file("link.obj"));
  std::filesystem::create_hard_link(mesh, folder.file("hard.obj"));
  const std::vector<std::string> inputs = {"", other, mesh};
  // A hard link is a second name for the same file with no target to follow, so comparing resolved
  // paths alone would miss it.
  for (const char* name : {"mesh.obj", "sub/../mesh.obj", "link.obj", "hard.obj"}) {
    EXPECT_EQ(inputNamedBy(folder.file(name), inputs), mesh) << name;
  }
  EXPECT_EQ(inputNamedBy(folder.file("new.ptx"), inputs), "");
  EXPECT_EQ(inputNamedBy(folder.file("other.obj"), {mesh}), "");
}

TEST(OutputFile, replacesTheOutputOnlyWhenCompleteAndKeepsItsMode) {
  ScratchFolder folder;
  const std::string path = folder.file("out.png");
  std::string error;
  {
    ReplacementFile fresh(path);
    ASSERT_TRUE(writeThrough(fresh, "first", error)) << error;
  }
  EXPECT_EQ(contentsOf(path), "first");
  // A mode unlike the 0644 that a new file gets under the common umask 022, so finding it later
  // shows it was carried over.
  chmod(path.c_str(), 0640);

  ReplacementFile second(path);
  ASSERT_TRUE(second.open(error)) << error;
  ASSERT_TRUE(second.write("second", 6));
  EXPECT_EQ(contentsOf(path), "first");  // not before commit
  ASSERT_TRUE(second.commit(error)) << error;
  EXPECT_EQ(contentsOf(path), "second");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The second replacement is still alive here, so commit itself must have removed the temporary
  // name.
  EXPECT_EQ(namesIn(folder.file("")), std::vector<std::string>{"out.png"});
}

TEST(OutputFile, aWriteThatFailsLeavesTheOldFileAndNoTemporary) {
  ScratchFolder folder;
  const std::string path = folder.file("out.uv");
  writeText(path, "good");
  std::string error;
  {
    ReplacementFile file(path);
    const test::FileSizeLimit limit(4096);
    // Writes 65536 bytes against a limit of 4096, so the data cannot all reach the disk.
    EXPECT_FALSE(writeThrough(file, std::string(size_t(1) << 16, 'x'), error));
  }
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(contentsOf(path), "good");
  // Looked at after the replacement is destroyed, when its cleanup has to be complete.
  EXPECT_EQ(namesIn(folder.file("")), std::vector<std::string>{"out.uv"});

  ReplacementFile nowhere(folder.file("missing/out.uv"));
  EXPECT_FALSE(nowhere.open(error));
  EXPECT_NE(error.find("missing/out.uv"), std::string::npos) << error;
}

}  // namespace
}  // namespace quilt
