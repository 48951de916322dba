// Files past 4 GB: the writers' stream positions and the default input
// handler's reads take 64-bit offsets on every system. The file is sparse, so
// only its last bytes reach the disk.
#include "reader/DefaultInputHandler.h"
#include "writer/OutputFiles.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

TEST(FileOffsets, BytesPastFourGigabytesAreWrittenAndReadWhereTheyBelong) {
  const quilt::test::ScratchFolder folder("quilt-offsets-");
  const std::string path = folder.file("sparse.bin");
  // Past what a signed and an unsigned 32-bit offset can hold.
  const Ptex::FilePos beyond = (Ptex::FilePos(1) << 32) + 12345;

  FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(Ptex::seekFile(fp, beyond, SEEK_SET), 0);
  EXPECT_EQ(std::fwrite("far", 1, 3, fp), 3u);
  EXPECT_EQ(Ptex::tellFile(fp), beyond + 3);
  EXPECT_EQ(Ptex::seekFile(fp, 0, SEEK_END), 0);
  EXPECT_EQ(Ptex::tellFile(fp), beyond + 3);
  std::fclose(fp);

  PtexInputHandler& io = Ptex::defaultInputHandler();
  PtexInputHandler::Handle handle = io.open(path.c_str());
  ASSERT_NE(handle, nullptr) << io.lastError();
  io.seek(handle, beyond - 1);
  char back[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(io.read(back, sizeof back, handle), 4u);  // the zero before, then the end
  EXPECT_EQ(std::string(back, 4), std::string("\0far", 4));
  EXPECT_TRUE(io.close(handle));
}

}  // namespace
