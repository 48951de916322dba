#pragma once
// A Ptex file of square uint8 RGBA quad faces whose bytes a test chooses, with
// its reductions, for tests that need a texture of a given size.

#include <Ptexture.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quilt::test {

// Writes `faces` faces of 2^log2 x 2^log2 texels, byte i of face f being
// texel(f, i); returns the error text, empty on success.
template <typename Texel>
std::string writeRgbaTexture(const std::string& path, int faces, int log2, Texel texel) {
  Ptex::String error;
  PtexWriter* w =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, 4, 3, faces, error, true);
  if (!w) return error.c_str();
  std::vector<uint8_t> texels(size_t(4) << (2 * log2));
  std::string problem;
  for (int f = 0; f < faces && problem.empty(); f++) {
    for (size_t i = 0; i < texels.size(); i++) texels[i] = texel(f, i);
    if (!w->writeFace(f, Ptex::FaceInfo(Ptex::Res(int8_t(log2), int8_t(log2))), texels.data()))
      problem = "face " + std::to_string(f) + " was refused";
  }
  if (!w->close(error) && problem.empty()) problem = error.c_str();
  w->release();
  return problem;
}

}  // namespace quilt::test
