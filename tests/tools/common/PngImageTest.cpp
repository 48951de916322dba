/*
 * Checks that readPng turns down headers whose size the file cannot back up, and that writePng and
 * readPng return the same pixels. The refusal tests forge a tiny file with a chosen width and
 * height. The round-trip tests build a picture in memory, write it on several thread counts and
 * through an open stream, and compare the files byte for byte with the one-thread result.
 */
#include "PngImage.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ForgedPng.h"
#include "ScratchFolder.h"

namespace quilt {
namespace {

using test::ScratchFolder;

TEST(PngImage, refusesADeclaredSizeBeforeAllocatingIt) {
  struct Case {
    uint32_t width, height;
    const char* errorPart;
  };
  // The cases meet different checks. 30000 x 30000 is 900000000 pixels, over the limit; 16384 x
  // 16384 is exactly 268435456, so it passes the limit and fails on file size. Deflate expands at
  // most about 1032 times, so 69 bytes yield some 71000, while 900000 pixels need 112500 even at
  // one bit each.
  const Case cases[] = {
      {30000, 30000, "more than the 268435456 pixels"},  // 3.4 GB of RGBA
      {16384, 16384, "more than a file of 69 bytes can hold"},
      {900000, 1, "more than a file of 69 bytes can hold"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.file("declared.png");
    const std::string bytes = test::pngDeclaring(c.width, c.height);
    // The expected messages quote this size, so a change in the forged file should fail here
    // first.
    ASSERT_EQ(bytes.size(), 69u);
    std::ofstream(path, std::ios::binary) << bytes;
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(readPng(path, image, error)) << c.width << "x" << c.height;
    EXPECT_NE(error.find(c.errorPart), std::string::npos)
        << c.width << "x" << c.height << ": " << error;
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

// Noise, smooth ramps and flat runs, so every row filter gets chosen somewhere.
RgbaImage mixedPicture(int width, int height) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.hasAlpha = true;
  image.pixels.resize(size_t(width) * height * 4);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives the same picture on
      // each run. The top bits are used below because the low bits of such a generator repeat
      // quickly.
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = image.pixel(x, y);
      // Regions change every 7 rows and every 50 columns: x = 50, y = 7 gives (1 + 1) % 3 = 2.
      const int region = (y / 7 + x / 50) % 3;
      p[0] = region == 0 ? uint8_t(noise >> 24) : uint8_t(x + y);
      p[1] = region == 1 ? uint8_t(90) : uint8_t(x * 3);
      p[2] = uint8_t(y * 5 + (region == 2 ? noise >> 28 : 0));
      // Alpha is 255 in region 2 and runs from 128 to 227 elsewhere, so both opaque and partly
      // transparent pixels occur.
      p[3] = uint8_t(region == 2 ? 255 : 128 + x % 100);
    }
  return image;
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PngImage, theBytesAreTheSameOnAnyThreadCountAndDecodeToThePicture) {
  struct Size {
    int width, height;
  };
  // Many bands (the last one short), one band, a single row and a single column.
  const Size sizes[] = {{801, 703}, {37, 5}, {1, 1}, {3000, 1}, {1, 700}};
  ScratchFolder folder;
  for (const Size& size : sizes) {
    const RgbaImage image = mixedPicture(size.width, size.height);
    std::string oneThread;
    // One thread has to come first, since its bytes are the reference for the other counts and for
    // the stream below.
    for (int threads : {1, 4, 15}) {
      const std::string path = folder.file("picture.png");
      std::string error;
      ASSERT_TRUE(writePng(path, image, error, threads)) << error;
      const std::string bytes = fileBytes(path);
      if (threads == 1) oneThread = bytes;
      EXPECT_EQ(bytes, oneThread) << size.width << "x" << size.height << " on " << threads
                                  << " threads";
      RgbaImage read;
      ASSERT_TRUE(readPng(path, read, error)) << error;
      EXPECT_EQ(read.width, size.width);
      EXPECT_EQ(read.height, size.height);
      // Compared inside EXPECT_TRUE so that a failure does not try to print the pixel vectors; the
      // largest holds 801 x 703 x 4 = 2252412 bytes.
      EXPECT_TRUE(read.pixels == image.pixels)
          << size.width << "x" << size.height << " on " << threads << " threads";
    }
    // The stream writer gives the same file.
    const std::string streamPath = folder.file("stream.png");
    FILE* stream = std::fopen(streamPath.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::string error;
    EXPECT_TRUE(writePng(stream, "stream", image, error, 3)) << error;
    // Closing flushes what stdio still buffers; reading the file earlier could miss its end.
    std::fclose(stream);
    EXPECT_EQ(fileBytes(streamPath), oneThread) << size.width << "x" << size.height;
  }
}

}  // namespace
}  // namespace quilt
