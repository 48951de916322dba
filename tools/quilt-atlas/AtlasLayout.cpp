#include "AtlasLayout.h"

#include <algorithm>
#include <cmath>

namespace quilt {

namespace {

AtlasLayout inRows(const std::vector<BlockSize>& blocks, int gutter, int rowWidth) {
  AtlasLayout layout;
  int x = gutter, y = gutter, rowHeight = 0;
  for (const BlockSize& block : blocks) {
    if (x > gutter && x + block.width + gutter > rowWidth) {
      x = gutter;
      y += rowHeight + gutter;
      rowHeight = 0;
    }
    layout.places.push_back({x, y});
    x += block.width + gutter;
    rowHeight = std::max(rowHeight, block.height);
    layout.width = std::max(layout.width, x);
  }
  layout.height = y + rowHeight + gutter;
  return layout;
}

}  // namespace

AtlasLayout layOutBlocks(const std::vector<BlockSize>& blocks, int gutter) {
  // Start with rows as wide as the square that holds all blocks (and at least
  // as wide as the widest), then widen them while the rows' unused height
  // leaves the picture taller than wide.
  double area = 0.0;
  int widest = 0;
  for (const BlockSize& block : blocks) {
    area += double(block.width + gutter) * double(block.height + gutter);
    widest = std::max(widest, block.width + gutter);
  }
  int rowWidth = std::max(widest, int(std::ceil(std::sqrt(area)))) + gutter;
  AtlasLayout layout = inRows(blocks, gutter, rowWidth);
  for (int round = 0; round < 8 && layout.height > layout.width * 11 / 10; ++round) {
    rowWidth = int(std::ceil(rowWidth * std::sqrt(double(layout.height) / double(layout.width))));
    layout = inRows(blocks, gutter, rowWidth);
  }
  return layout;
}

}  // namespace quilt
