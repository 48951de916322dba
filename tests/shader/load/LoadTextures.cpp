/*
 * Writes Ptex files from a formula and makes sample positions to read them at, both determined by
 * the arguments, so a run can be repeated. The texture's index picks mesh, data type and channel
 * layout and also shifts the formula. Each face is filled as floats, converted to the file's data
 * type and handed to the writer. The positions come from a seeded generator and mix ordinary
 * points with corners, seams and faces past the last.
 */
#include "LoadTextures.h"

#include <Ptexture.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <random>

namespace quilt::shade {

namespace {

struct Format {
  Ptex::MeshType mesh;
  Ptex::DataType data;
  int channels;
  int alpha;
};

// Every combination the shader meets: alpha last, no alpha, one channel.
constexpr Format kFormats[] = {
    {Ptex::mt_quad, Ptex::dt_uint8, 4, 3},   {Ptex::mt_quad, Ptex::dt_half, 1, -1},
    {Ptex::mt_quad, Ptex::dt_uint16, 3, -1}, {Ptex::mt_triangle, Ptex::dt_float, 4, 3},
    {Ptex::mt_quad, Ptex::dt_float, 2, 1},   {Ptex::mt_triangle, Ptex::dt_uint8, 3, -1},
};

// The product of sine and cosine lies in [-1, 1], so values stay between 0.1 and 0.9 and integer
// formats need no clamping.
float texel(int texture, int face, int channel, float u, float v) {
  return 0.5f + 0.4f * std::sin(0.7f * texture + 1.3f * face + 2.1f * channel + 9.0f * u) *
                    std::cos(3.0f * channel + 7.0f * v - 0.4f * texture);
}

}  // namespace

bool writeLoadTexture(const std::string& path, const LoadTexture& texture, std::string& error) {
  // Index 8, for example, takes entry 2: quads, 16-bit, three channels, no alpha.
  const Format& f = kFormats[size_t(texture.index) % std::size(kFormats)];
  Ptex::String text;
  PtexWriter* writer =
      PtexWriter::open(path.c_str(), f.mesh, f.data, f.channels, f.alpha, texture.faces, text);
  if (!writer) {
    error = path + ": " + text.c_str();
    return false;
  }
  const int side = 1 << texture.resLog2;
  const int pixelBytes = Ptex::DataSize(f.data) * f.channels;
  std::vector<uint8_t> texels(size_t(side) * side * pixelBytes);
  float pixel[4];
  bool ok = true;
  for (int face = 0; face < texture.faces && ok; face++) {
    for (int v = 0; v < side; v++) {
      for (int u = 0; u < side; u++) {
        for (int c = 0; c < f.channels; c++)
          pixel[c] = texel(texture.index, face, c, (u + 0.5f) / side, (v + 0.5f) / side);
        Ptex::ConvertFromFloat(&texels[(size_t(v) * side + u) * pixelBytes], pixel, f.data,
                               f.channels);
      }
    }
    // Quads in a row, each the neighbour of the next, so filters cross edges;
    // triangles on their own.
    int adjfaces[4] = {-1, face + 1 < texture.faces ? face + 1 : -1, -1, face > 0 ? face - 1 : -1};
    // Edge 1 of a face meets edge 3 of the next. With four faces, face 0 has only neighbour 1 and
    // face 3 only neighbour 2; -1 marks a border.
    int adjedges[4] = {0, 3, 0, 1};
    if (f.mesh == Ptex::mt_triangle) adjfaces[1] = adjfaces[3] = -1;
    const Ptex::FaceInfo info(Ptex::Res(int8_t(texture.resLog2), int8_t(texture.resLog2)), adjfaces,
                              adjedges);
    ok = writer->writeFace(face, info, texels.data());
  }
  // The close stands left of && so that it runs even after a failed face, while ok keeps that
  // failure.
  ok = writer->close(text) && ok;
  writer->release();
  if (!ok) error = path + ": " + text.c_str();
  return ok;
}

std::vector<SampleUV> loadSamples(int faces, size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> inTile(0.05f, 0.95f);
  std::vector<SampleUV> samples;
  samples.reserve(count);
  for (size_t i = 0; i < count; i++) {
    // The modulo needs at least one face.
    const int face = int(random() % uint32_t(faces));
    // With 4 faces, case 2 gives u from 4 to 7.
    switch (i % 16) {
      case 0:
        samples.push_back({float(face) + 0.05f, 0.95f});
        break;  // a tile corner
      case 1:
        samples.push_back({float(face + 1), inTile(random)});
        break;  // the seam to the next tile
      case 2:
        samples.push_back({float(faces + face), 0.5f});
        break;  // a face past the last
      default:
        samples.push_back({float(face) + inTile(random), inTile(random)});
        break;
    }
  }
  return samples;
}

}  // namespace quilt::shade
