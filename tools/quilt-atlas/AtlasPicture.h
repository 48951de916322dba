// A Ptex file's faces as one picture: every face (or one) at its own
// resolution or a chosen mip level, laid out flat in face order, texel rows
// with v = 0 at the bottom of each face so the face looks as it does in its
// own (u, v); optional face-id labels and borders.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <string>

#include "PngImage.h"
#include "ProgressReport.h"
#include "ToneMap.h"

namespace quilt {

struct AtlasSettings {
  int level = 0;         // each face halved this many times, down to one texel
  int scale = 0;         // picture pixels per texel side; 0: automatic
  int onlyFace = -1;     // -1: every face
  int firstChannel = 0;  // the first of up to three channels shown
  bool alpha = false;    // the file's alpha channel as the picture's alpha
  bool labels = false;
  bool borders = false;
  ToneMap tone;
};

// The largest picture drawn, in pixels (16384 x 16384, 1 GiB as RGBA).
constexpr int64_t kMaxAtlasPixels = int64_t(16384) * 16384;

// The scale used when none is asked for: the largest face at least 64
// pixels wide or high (256 for a face alone), at most 16 (64) pixels a texel.
int automaticScale(int largestSide, bool oneFace);

// Draws the picture; the progress report counts texels. False with the
// reason for settings the file cannot meet or a picture too large.
bool drawAtlas(PtexTexture& texture, const AtlasSettings& settings, ProgressReport& progress,
               RgbaImage& picture, std::string& error);

}  // namespace quilt
