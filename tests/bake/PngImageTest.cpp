/*
 * Checks that the PNG reader turns down headers declaring implausible sizes, and that a small
 * image comes back unchanged after being written and read. The forged files are tiny, so a refusal
 * has to come from the declared numbers and the file's length.
 */
#include "PngImage.h"

#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ForgedPng.h"
#include "ScratchFolder.h"

namespace quilt {
namespace {

TEST(PngImage, refusesADeclaredSizeBeforeAllocatingIt) {
  struct Case {
    uint32_t width, height;
    const char* errorPart;
  };
  // The first case has 900000000 pixels, over the limit. 16384 x 16384 is exactly 268435456, so it
  // passes that limit and fails on the file's length, as does 900000 x 1.
  const Case cases[] = {
      {30000, 30000, "more than the 268435456 pixels"},  // 3.4 GB of RGBA
      {16384, 16384, "more than a file of 69 bytes can hold"},
      {900000, 1, "more than a file of 69 bytes can hold"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.file("declared.png");
    const std::string bytes = test::pngDeclaring(c.width, c.height);
    ASSERT_EQ(bytes.size(), 69u);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before readPng opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(readPng(path, image, error)) << c.width << "x" << c.height;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.width << "x" << c.height << ": " << error;
    EXPECT_TRUE(image.pixels.empty());
  }
}

TEST(PngImage, aSmallDeclaredSizeIsReadAsUsual) {
  ScratchFolder folder;
  const std::string path = folder.file("tiny.png");
  RgbaImage image;
  image.width = 3;
  image.height = 2;
  image.pixels.assign(3 * 2 * 4, 200);
  std::string error;
  ASSERT_TRUE(writePng(path, image, error)) << error;
  RgbaImage read;
  ASSERT_TRUE(readPng(path, read, error)) << error;
  EXPECT_EQ(read.width, 3);
  EXPECT_EQ(read.pixels, image.pixels);
}

}  // namespace
}  // namespace quilt
