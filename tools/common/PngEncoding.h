// Encodes an 8-bit RGBA image as a PNG file in memory, its rows compressed in
// parallel.
#pragma once

#include <cstdint>
#include <vector>

#include "PngImage.h"

namespace quilt {

// The image is cut into bands of a fixed number of rows (set by the width
// alone), each filtered and deflated on its own and ended on a byte boundary;
// the bands joined in order make one zlib stream, its checksum combined from
// theirs. So the bytes are the same on any number of threads (0: one per CPU
// the process may use). Throws std::bad_alloc when memory runs out.
std::vector<uint8_t> encodePng(const RgbaImage& image, int threads);

}  // namespace quilt
