// Face-id labels: decimal digits 3 pixels wide and 5 high, each pixel drawn
// as a square of `size` picture pixels, white on a dark outline.
#pragma once

#include <string>

#include "PngImage.h"

namespace quilt {

// The label's width and height in picture pixels, outline included.
int labelWidth(const std::string& digits, int size);
int labelHeight(int size);

// Draws the digits with their top-left corner at (x, y); parts outside the
// image are left out.
void drawLabel(RgbaImage& image, int x, int y, const std::string& digits, int size);

}  // namespace quilt
