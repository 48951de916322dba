// Small Ptex files for the sample-evaluation tests, written with the public
// writer API into a per-test temporary folder.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ScratchFolder.h"

#include <gtest/gtest.h>

namespace quilt::test {

// Channel c of face f holds f + 0.1 * (c + 1): every (face, channel) pair is
// told apart by its value.
inline float faceChannelValue(int face, int channel) { return face + 0.1f * (channel + 1); }

// A float file of constant faces without neighbours: with clamp borders every
// face is constant over its whole neighbourhood, so any filter returns
// exactly faceChannelValue.
inline void writeConstantFaces(const std::string& path, int channels, int alpha, int faces) {
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_float, channels, alpha,
                                   faces, error, true);
  ASSERT_NE(w, nullptr) << error;
  std::vector<float> pixel(channels);
  for (int f = 0; f < faces; ++f) {
    for (int c = 0; c < channels; ++c) pixel[c] = faceChannelValue(f, c);
    ASSERT_TRUE(w->writeConstantFace(f, Ptex::FaceInfo(Ptex::Res(3, 3)), pixel.data()));
  }
  ASSERT_TRUE(w->close(error)) << error;
  w->release();
}

// Overwrites the alpha channel index in a file's header (a little-endian int32
// at byte 16), for indices the writer refuses to write.
inline void setHeaderAlphaChannel(const std::string& path, int32_t alpha) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << path;
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(alpha), static_cast<unsigned char>(alpha >> 8),
      static_cast<unsigned char>(alpha >> 16), static_cast<unsigned char>(alpha >> 24)};
  EXPECT_EQ(std::fseek(file, 16, SEEK_SET), 0);
  EXPECT_EQ(std::fwrite(bytes, 1, 4, file), 4u);
  EXPECT_EQ(std::fclose(file), 0);
}

// A row of 8x8 float faces with gradients, adjacent along u, so that filters
// of different kernels give different values.
inline void writeGradientRow(const std::string& path, int channels, int faces) {
  Ptex::String error;
  PtexWriter* w = PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_float, channels, -1, faces,
                                   error, true);
  ASSERT_NE(w, nullptr) << error;
  const int res = 8;
  std::vector<float> texels(res * res * channels);
  for (int f = 0; f < faces; ++f) {
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x)
        for (int c = 0; c < channels; ++c)
          texels[(y * res + x) * channels + c] = 0.1f * f + 0.05f * x * (c + 1) + 0.01f * y * y;
    int adjFaces[4] = {-1, f + 1 < faces ? f + 1 : -1, -1, f > 0 ? f - 1 : -1};
    int adjEdges[4] = {0, 3, 0, 1};
    ASSERT_TRUE(
        w->writeFace(f, Ptex::FaceInfo(Ptex::Res(3, 3), adjFaces, adjEdges), texels.data()));
  }
  ASSERT_TRUE(w->close(error)) << error;
  w->release();
}

}  // namespace quilt::test
