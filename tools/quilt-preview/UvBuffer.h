// The UV each pixel's first sample was shaded at, as a file: a text line
// "quilt-uv WIDTH HEIGHT", then WIDTH x HEIGHT pairs of little-endian 32-bit
// floats (u, v), rows from the top, NaN where no polygon covers the sample.
// It lets a check look up exactly what the shader was asked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Rasteriser.h"

namespace quilt {

struct UvBuffer {
  int width = 0;
  int height = 0;
  std::vector<Vec2> uvs;  // NaN, NaN where uncovered

  const Vec2& at(int x, int y) const { return uvs[size_t(y) * width + x]; }
};

// From a render made with RenderSettings::recordFirstSamples.
UvBuffer firstSampleUvs(const RenderResult& render);

// Written through a temporary file beside `path`: a failed write leaves the
// file that was there untouched.
bool writeUvBuffer(const std::string& path, const UvBuffer& buffer, std::string& error);
// Writes to a stream that is already open (standard output for "--uv-out -");
// `name` says what it is in messages.
bool writeUvBuffer(FILE* stream, const std::string& name, const UvBuffer& buffer,
                   std::string& error);
bool readUvBuffer(const std::string& path, UvBuffer& buffer, std::string& error);

}  // namespace quilt
