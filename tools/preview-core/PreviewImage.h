// Turns a render into an 8-bit picture and writes it as a PNG.
#pragma once

#include <string>

#include "PngImage.h"
#include "Rasteriser.h"

namespace quilt {

// Straight (not premultiplied) 8-bit RGBA, each value clamped to [0, 1] and
// rounded, made on `threads` threads (0: one per CPU the process may use).
RgbaImage toRgbaImage(const RenderResult& render, int threads = 0);

// `threads` encode the PNG (0: one per CPU the process may use).
bool writeRenderPng(const std::string& path, const RenderResult& render, std::string& error,
                    int threads = 0);

}  // namespace quilt
