#include "DigitFont.h"

namespace quilt {

namespace {

constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;

// Rows of each digit, top first, bit 2 the left column.
constexpr unsigned char kGlyphs[10][kGlyphHeight] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void fill(RgbaImage& image, int x, int y, int size, uint8_t value) {
  for (int py = y; py < y + size; ++py) {
    for (int px = x; px < x + size; ++px) {
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      uint8_t* pixel = image.pixel(px, py);
      pixel[0] = pixel[1] = pixel[2] = value;
      pixel[3] = 255;
    }
  }
}

// Calls draw(column, row) for every set pixel of the label, in glyph pixels
// from the label's inner top-left corner.
template <typename Draw>
void forEachSetPixel(const std::string& digits, Draw draw) {
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') continue;
    const unsigned char* glyph = kGlyphs[digits[i] - '0'];
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int column = 0; column < kGlyphWidth; ++column)
        if (glyph[row] & (4 >> column)) draw(int(i) * (kGlyphWidth + 1) + column, row);
  }
}

}  // namespace

int labelWidth(const std::string& digits, int size) {
  return (int(digits.size()) * (kGlyphWidth + 1) + 1) * size;
}

int labelHeight(int size) { return (kGlyphHeight + 2) * size; }

void drawLabel(RgbaImage& image, int x, int y, const std::string& digits, int size) {
  // The outline first: every neighbour of a set pixel, then the digits on top.
  forEachSetPixel(digits, [&](int column, int row) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        fill(image, x + (column + 1 + dx) * size, y + (row + 1 + dy) * size, size, 0);
  });
  forEachSetPixel(digits, [&](int column, int row) {
    fill(image, x + (column + 1) * size, y + (row + 1) * size, size, 255);
  });
}

}  // namespace quilt
