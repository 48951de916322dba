// Small Ptex files of several kinds, written with our own PtexWriter: the
// starting points of the fuzzers and the fixtures the damage sweep cuts and
// flips. Each kind stresses another part of the reader: mip-map levels,
// on-demand reductions, tiles, subfaces, black and periodic borders, meta data
// large and small, incremental edits, every data type, both mesh types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quilt::fuzz {

struct SeedTexture {
  std::string name;            // e.g. "quad_u8_rgba_mipmaps", no extension
  std::vector<uint8_t> bytes;  // the whole file
};

// Writes every kind into a scratch folder (removed afterwards) and returns
// the files. On failure returns what was written so far and sets `error`.
std::vector<SeedTexture> writeSeedTextures(std::string& error);

}  // namespace quilt::fuzz
