// A z-buffer rasteriser for previews. It draws triangles with per-corner UVs
// through a camera and calls a shading function once for every pixel sample
// that a triangle covers, with the UV interpolated perspective-correctly at
// that sample. Work is split into screen tiles shared by a pool of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Camera.h"
#include "PixelBuffer.h"
#include "VectorMath.h"

namespace quilt {

struct PreviewTriangle {
  Vec3 position[3];
  Vec2 uv[3];
};

// Plain, so that large buffers of it need no clearing before they are filled.
struct Rgba {
  float r, g, b, a;
};

// What the shading function is told about one sample.
struct ShadingPoint {
  float u, v;
  int x, y;    // pixel, row 0 at the top
  int thread;  // 0 .. threads-1, stable for one worker
  // The screen tile, numbered row by row from the top left: a worker shades
  // all of a tile's samples in one go, row by row.
  int tile;
  // What the returned colour is multiplied by before it joins the pixel (1
  // without lighting), so a caller that shades later can resolve it itself.
  float light;
};

// Called concurrently from every worker thread: it must be thread-safe.
using ShadeFunction = std::function<Rgba(const ShadingPoint&)>;

struct RenderSettings {
  // Samples per pixel are samplesPerSide x samplesPerSide, on a regular grid.
  int samplesPerSide = 1;
  // Lambert shading from a light at the eye, on top of `ambient`; off, the
  // shaded colour is written unchanged.
  bool lighting = false;
  float ambient = 0.15f;
  Rgba background{0, 0, 0, 0};
  // 0: one worker per core.
  int threads = 0;
  // Called from the workers with the number of pixels just finished.
  std::function<void(int64_t)> onProgress;
  // Also fill RenderResult's first-sample records (for checks and tools).
  bool recordFirstSamples = false;
};

struct RenderStats {
  int64_t samplesShaded = 0;
  int threads = 0;
  double seconds = 0;  // wall time of the whole render
};

struct RenderResult {
  int width = 0;
  int height = 0;
  // Premultiplied RGBA a pixel, row 0 at the top: the average of its samples,
  // a covered sample counting as the (lit) shaded colour with alpha 1.
  PixelBuffer<Rgba> pixels;
  // Fraction of each pixel's samples that a triangle covers.
  PixelBuffer<float> coverage;
  // With RenderSettings::recordFirstSamples (else empty): the input triangle
  // seen by each pixel's first sample (-1: none), and the UV the shading
  // function was given there.
  std::vector<int> firstSampleTriangle;
  std::vector<Vec2> firstSampleUv;
  RenderStats stats;
};

RenderResult renderTriangles(const std::vector<PreviewTriangle>& triangles, const Camera& camera,
                             const RenderSettings& settings, const ShadeFunction& shade);

}  // namespace quilt
