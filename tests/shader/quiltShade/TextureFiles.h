// Ptex files for the shader's tests, written with our PtexWriter.
#pragma once

#include <functional>
#include <string>

#include <Ptexture.h>

namespace quilt::test {

struct TextureLayout {
  Ptex::MeshType meshType = Ptex::mt_quad;
  Ptex::DataType dataType = Ptex::dt_uint8;
  int numChannels = 4;
  int alphaChannel = 3;
  int numFaces = 8;
  int resLog2 = 3;  // every face is 2^resLog2 texels square
};

// A texel value in [0, 1] for channel `channel` of face `face` at (u, v).
using TexelPattern = std::function<float(int face, int u, int v, int channel)>;

// Differs by face, channel and texel, with a checker so that filters of
// different footprints (and mip-map interpolation) give different results.
float checkeredGradient(int face, int u, int v, int channel);

// Writes the file; fails the current test (and returns false) if it cannot.
bool writeTexture(const std::string& path, const TextureLayout& layout,
                  const TexelPattern& pattern = checkeredGradient);

// A Ptex file cut short after its header, which no reader opens.
bool writeCorruptFile(const std::string& path);

}  // namespace quilt::test
