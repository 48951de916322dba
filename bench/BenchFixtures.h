#pragma once

// Texture files the benchmarks share, written through the public Ptex API only
// so the benchmarks build against either Ptex library.

#include <Ptexture.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quilt::bench {

// A texture path in cache lines of its own, for benchmarks whose threads all
// read one path on every sample. In an ordinary heap block the path may share
// a line with memory that some thread writes all the time, and the benchmark
// would measure that accident of the heap's layout rather than the lookup.
struct alignas(64) IsolatedPath {
  char text[512] = "";

  // False (and the path left empty) when `path` does not fit.
  bool set(const std::string& path) {
    if (path.size() >= sizeof text) return false;
    path.copy(text, path.size());
    text[path.size()] = '\0';
    return true;
  }
  const char* c_str() const { return text; }
};

// Writes a quad-mesh texture laid out as a square grid of `faces` faces
// (35 x 35 for the default 1225; the last row is partial when `faces` is not a
// square), each 2^resLog2 square texels of uint8 RGBA with alpha in channel 3.
// Neighbours are those of the grid, and the colours form one smooth pattern
// over the whole grid so that filters crossing face edges see continuous data.
// Returns false and fills `error` (when given) if the file cannot be written.
inline bool writeGridFixture(const std::string& path, int faces = 1225, int resLog2 = 6,
                             bool mipmaps = true, std::string* error = nullptr) {
  int cols = 1;
  while (cols * cols < faces) cols++;
  int rows = (faces + cols - 1) / cols;
  const int nchan = 4;
  const int res = 1 << resLog2;

  Ptex::String err;
  PtexWriter* writer =
      PtexWriter::open(path.c_str(), Ptex::mt_quad, Ptex::dt_uint8, nchan, 3, faces, err, mipmaps);
  if (!writer) {
    if (error) *error = err;
    return false;
  }

  auto faceAt = [&](int row, int col) {
    if (row < 0 || row >= rows || col < 0 || col >= cols) return -1;
    int id = row * cols + col;
    return id < faces ? id : -1;
  };

  std::vector<uint8_t> texels(size_t(res) * res * nchan);
  bool ok = true;
  for (int id = 0; id < faces && ok; id++) {
    int row = id / cols, col = id % cols;
    int adjfaces[4] = {faceAt(row - 1, col), faceAt(row, col + 1), faceAt(row + 1, col),
                       faceAt(row, col - 1)};
    int adjedges[4] = {2, 3, 0, 1};
    Ptex::FaceInfo info(Ptex::Res(static_cast<int8_t>(resLog2), static_cast<int8_t>(resLog2)),
                        adjfaces, adjedges);

    for (int v = 0; v < res; v++) {
      for (int u = 0; u < res; u++) {
        // Position over the whole grid, in [0, 1).
        float gu = (float(col) + (float(u) + 0.5f) / float(res)) / float(cols);
        float gv = (float(row) + (float(v) + 0.5f) / float(res)) / float(rows);
        float value[nchan] = {
            0.5f + 0.5f * std::sin(6.2831853f * (2.0f * gu + 0.3f * gv)),
            0.5f + 0.5f * std::sin(6.2831853f * (1.5f * gv - 0.7f * gu) + 1.0f),
            0.5f + 0.5f * std::cos(6.2831853f * (gu + gv)),
            0.75f + 0.25f * std::sin(6.2831853f * 3.0f * gu * gv),
        };
        uint8_t* texel = &texels[(size_t(v) * res + u) * nchan];
        for (int c = 0; c < nchan; c++) texel[c] = uint8_t(value[c] * 255.0f + 0.5f);
      }
    }
    ok = writer->writeFace(id, info, texels.data());
  }

  bool closed = writer->close(err);
  writer->release();
  if (!ok || !closed) {
    if (error) *error = err.empty() ? std::string("could not write ") + path : std::string(err);
    return false;
  }
  return true;
}

}  // namespace quilt::bench
