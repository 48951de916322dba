// Where each face goes in the atlas: blocks placed left to right in rows, in
// face order, each with a gutter around it, the rows about as wide as the
// whole is high.
#pragma once

#include <vector>

namespace quilt {

struct BlockSize {
  int width;
  int height;
};

struct BlockPlace {
  int x;  // left column of the block's pixels
  int y;  // top row
};

struct AtlasLayout {
  int width = 0;
  int height = 0;
  std::vector<BlockPlace> places;  // one a block, in order
};

AtlasLayout layOutBlocks(const std::vector<BlockSize>& blocks, int gutter);

}  // namespace quilt
