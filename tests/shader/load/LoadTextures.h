// Ptex files for the load tests, written with our PtexWriter into a scratch
// folder, and shading samples spread over their face tiles.
#pragma once

#include "ScratchFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quilt::shade {

using test::ScratchFolder;

// Texture `index` of a family that cycles through quad and triangle meshes,
// 8-bit, 16-bit, half and float data and one to four channels, each with
// its own texels; `faces` faces of 2^resLog2 texels square, with mip-maps.
struct LoadTexture {
  int index = 0;
  int faces = 8;
  int resLog2 = 5;
};

// Writes the texture; false with `error` set when it cannot.
bool writeLoadTexture(const std::string& path, const LoadTexture& texture, std::string& error);

struct SampleUV {
  float u;
  float v;
};

// `count` samples, seeded: most inside the tiles of faces [0, faces), some on
// tile corners and seams, a few on faces the texture does not have.
std::vector<SampleUV> loadSamples(int faces, size_t count, uint32_t seed);

}  // namespace quilt::shade
