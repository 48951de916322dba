#include "PngImage.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ScratchFolder.h"

namespace quilt {
namespace {

void putBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
  putBigEndian(out, uint32_t(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  putBigEndian(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A well-formed PNG header that declares `width` x `height` 8-bit RGBA pixels,
// followed by four bytes of image data, 69 bytes in all: what a damaged or
// hostile file looks like.
std::string pngDeclaring(uint32_t width, uint32_t height) {
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", std::string("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12));
  putChunk(png, "IEND", "");
  return png;
}

TEST(PngImage, refusesADeclaredSizeBeforeAllocatingIt) {
  struct Case {
    uint32_t width, height;
    const char* errorPart;
  };
  const Case cases[] = {
      {30000, 30000, "more than the 268435456 pixels"},  // 3.4 GB of RGBA
      {16384, 16384, "more than a file of 69 bytes can hold"},
      {900000, 1, "more than a file of 69 bytes can hold"},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string path = folder.file("declared.png");
    const std::string bytes = pngDeclaring(c.width, c.height);
    ASSERT_EQ(bytes.size(), 69u);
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
