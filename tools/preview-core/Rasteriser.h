// A z-buffer rasteriser for previews. It draws triangles with per-corner UVs
// through a camera and calls a shading function once for every pixel sample
// that a triangle covers, with the UV interpolated perspective-correctly at
// that sample. Work is split into screen tiles shared by a pool of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "Camera.h"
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

// Memory for large buffers that many threads fill at once: on Linux in
// huge pages where the system allows, so that filling them takes few page
// faults and freeing them few unmappings. Throws std::bad_alloc.
void* allocatePixelMemory(size_t bytes);
void freePixelMemory(void* memory) noexcept;

// An allocator that leaves trivial elements uninitialised: a render's
// workers write every pixel of their own tiles, so the buffers need no
// clearing first, and each page is first touched by the thread that fills it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocatePixelMemory(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { freePixelMemory(p); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using PixelBuffer = std::vector<T, UninitialisedAllocator<T>>;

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
