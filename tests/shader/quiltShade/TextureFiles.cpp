/*
 * Writes Ptex files from a layout and a texel pattern, so that tests can shade known texels.
 * writeTexture fills one buffer per face and passes it to a PtexWriter; writeCorruptFile has it
 * write a default file and then cuts that short. Trouble is reported as a failure of the running
 * test as well as by the return value.
 */
#include "TextureFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace quilt::test {

float checkeredGradient(int face, int u, int v, int channel) {
  // Face 1, u 2, v 0, channel 1 gives 0.6 + 0.05 * 4 + 0.02 = 0.82; the largest sum, 0.93, stays
  // inside [0, 1].
  const float checker = ((u + v + face) % 2) ? 0.6f : 0.1f;
  return checker + 0.05f * static_cast<float>((face * 3 + channel) % 7) +
         0.01f * static_cast<float>(u % 4);
}

bool writeTexture(const std::string& path, const TextureLayout& layout,
                  const TexelPattern& pattern) {
  Ptex::String error;
  PtexWriter* writer =
      PtexWriter::open(path.c_str(), layout.meshType, layout.dataType, layout.numChannels,
                       layout.alphaChannel, layout.numFaces, error);
  if (!writer) {
    ADD_FAILURE() << "cannot write " << path << ": " << error;
    return false;
  }
  const int side = 1 << layout.resLog2;
  const Ptex::Res res(static_cast<int8_t>(layout.resLog2), static_cast<int8_t>(layout.resLog2));
  const int pixelBytes = Ptex::DataSize(layout.dataType) * layout.numChannels;
  std::vector<float> pixel(static_cast<size_t>(layout.numChannels));
  std::vector<unsigned char> texels(static_cast<size_t>(side * side * pixelBytes));
  bool written = true;
  for (int face = 0; face < layout.numFaces && written; ++face) {
    for (int v = 0; v < side; ++v) {
      for (int u = 0; u < side; ++u) {
        for (int c = 0; c < layout.numChannels; ++c)
          pixel[static_cast<size_t>(c)] = pattern(face, u, v, c);
        Ptex::ConvertFromFloat(&texels[static_cast<size_t>((v * side + u) * pixelBytes)],
                               pixel.data(), layout.dataType, layout.numChannels);
      }
    }
    written = writer->writeFace(face, Ptex::FaceInfo(res), texels.data());
  }
  // Closing comes first so that it runs even after a refused face; with the operands swapped, &&
  // would skip it.
  written = writer->close(error) && written;
  writer->release();
  if (!written) ADD_FAILURE() << "cannot write " << path << ": " << error;
  return written;
}

bool writeCorruptFile(const std::string& path) {
  // A sound header whose file ends soon after it: the reader's open fails.
  if (!writeTexture(path, TextureLayout{})) return false;
  std::error_code error;
  std::filesystem::resize_file(path, 100, error);
  if (error) ADD_FAILURE() << "cannot cut " << path << ": " << error.message();
  return !error;
}

}  // namespace quilt::test
