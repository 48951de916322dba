// 8-bit RGBA images read from and written to PNG files (libpng).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quilt {

struct RgbaImage {
  int width = 0;
  int height = 0;
  // Whether the file carried an alpha channel (else every alpha is 255).
  bool hasAlpha = false;
  // Rows from the top of the picture down, four bytes a pixel.
  std::vector<uint8_t> pixels;

  const uint8_t* pixel(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
  uint8_t* pixel(int x, int y) { return &pixels[(size_t(y) * width + x) * 4]; }
};

// The most pixels readPng takes (16384 x 16384, 1 GiB as 8-bit RGBA).
constexpr int64_t kMaxPngPixels = int64_t(16384) * 16384;

// Any PNG (grey, palette, 16-bit, with or without alpha) comes back as 8-bit
// RGBA; a missing alpha reads as opaque. False with a message on failure,
// also, before anything is allocated for the pixels, when the header
// declares more than kMaxPngPixels or more than the file's length can hold.
bool readPng(const std::string& path, RgbaImage& image, std::string& error);
// Writes through a temporary file beside `path` (see OutputFile.h): on
// failure a file already at `path` stays as it was.
// The bytes are the same on any number of `threads` (0: one per CPU the
// process may use; see PngEncoding.h).
bool writePng(const std::string& path, const RgbaImage& image, std::string& error, int threads = 0);
// Writes to a stream that is already open (standard output for "-o -");
// `name` says what it is in messages.
bool writePng(FILE* stream, const std::string& name, const RgbaImage& image, std::string& error,
              int threads = 0);

}  // namespace quilt
