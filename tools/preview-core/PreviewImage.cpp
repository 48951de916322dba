/*
 * Converts a render's premultiplied float pixels to straight 8-bit RGBA, bands of rows in
 * parallel, and hands the picture to the PNG writer. Each task writes only its own rows, so the
 * threads fill the output without locking.
 */
#include "PreviewImage.h"

#include <algorithm>
#include <cmath>

#include "ParallelFor.h"

namespace quilt {

namespace {

uint8_t toByte(float value) {
  if (!(value > 0.0f)) return 0;  // also NaN
  return uint8_t(std::lround(std::min(value, 1.0f) * 255.0f));
}

}  // namespace

RgbaImage toRgbaImage(const RenderResult& render, int threads) {
  RgbaImage image;
  image.width = render.width;
  image.height = render.height;
  image.pixels.resize(size_t(render.width) * render.height * 4);
  constexpr int kRowsATask = 16;
  parallelFor((render.height + kRowsATask - 1) / kRowsATask, threads, [&](int task, int) {
    const size_t begin = size_t(task) * kRowsATask * size_t(render.width);
    // The last band may be short: 40 rows make three tasks, of 16, 16 and 8.
    const size_t end =
        std::min(render.pixels.size(), begin + size_t(kRowsATask) * size_t(render.width));
    for (size_t i = begin; i < end; ++i) {
      const Rgba& p = render.pixels[i];
      // With zero alpha there is no colour to recover, so the pixel becomes black instead of
      // dividing by zero.
      const float unpremultiply = p.a > 0.0f ? 1.0f / p.a : 0.0f;
      uint8_t* out = &image.pixels[i * 4];
      out[0] = toByte(p.r * unpremultiply);
      out[1] = toByte(p.g * unpremultiply);
      out[2] = toByte(p.b * unpremultiply);
      out[3] = toByte(p.a);
    }
  });
  return image;
}

bool writeRenderPng(const std::string& path, const RenderResult& render, std::string& error,
                    int threads) {
  return writePng(path, toRgbaImage(render, threads), error, threads);
}

}  // namespace quilt
