#include "DeferredShading.h"

#include <algorithm>
#include <chrono>

#include "ParallelFor.h"

namespace quilt {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The samples one rasteriser worker found. A worker draws whole tiles, so
// the lists of different workers touch different pixels. Each list has its
// own cache line: the workers grow theirs at once.
struct alignas(64) SampleList {
  std::vector<renderer::TexCoord> uvs;
  std::vector<uint32_t> pixels;
  std::vector<float> lights;
};

// Adds each sample's lit colour to its pixel. The rasteriser has already
// put the background and the coverage there, with the colour left out.
void resolveList(const SampleList& list, const miColor* colours, float sampleWeight,
                 RenderResult& image) {
  for (size_t i = 0; i < list.pixels.size(); ++i) {
    const float weight = list.lights[i] * sampleWeight;
    Rgba& pixel = image.pixels[list.pixels[i]];
    pixel.r += colours[i].r * weight;
    pixel.g += colours[i].g * weight;
    pixel.b += colours[i].b * weight;
  }
}

}  // namespace

DeferredRender renderDeferred(const std::vector<PreviewTriangle>& triangles, const Camera& camera,
                              const RenderSettings& settings, const ShadeBatch& shade, int batches,
                              const ShadeProgress& onShaded) {
  const Clock::time_point start = Clock::now();
  DeferredRender out;
  const int threads = settings.threads > 0 ? settings.threads : defaultThreadCount();
  std::vector<SampleList> lists(threads);
  RenderSettings visibility = settings;
  visibility.threads = threads;
  const int width = std::max(camera.width, 1);
  out.image =
      renderTriangles(triangles, camera, visibility, [&lists, width](const ShadingPoint& p) {
        SampleList& list = lists[p.thread];
        list.uvs.push_back({p.u, p.v});
        list.pixels.push_back(uint32_t(p.y) * uint32_t(width) + uint32_t(p.x));
        list.lights.push_back(p.light);
        return Rgba{0, 0, 0, 0};
      });
  out.rasteriseSeconds = secondsSince(start);

  // All samples in list order, so that list k's colours start at offsets[k].
  std::vector<size_t> offsets(lists.size() + 1, 0);
  for (size_t k = 0; k < lists.size(); ++k) offsets[k + 1] = offsets[k] + lists[k].uvs.size();
  const size_t count = offsets.back();
  PixelBuffer<renderer::TexCoord> uvs(count);
  PixelBuffer<miColor> colours(count);
  parallelFor(int(lists.size()), threads, [&](int k, int) {
    std::copy(lists[k].uvs.begin(), lists[k].uvs.end(), uvs.begin() + long(offsets[k]));
    // Cleared, so that a sample the shader skips shows black, never garbage.
    std::fill_n(colours.begin() + long(offsets[k]), lists[k].uvs.size(), miColor{0, 0, 0, 0});
  });

  const Clock::time_point shadeStart = Clock::now();
  const size_t perBatch = (count + size_t(std::max(batches, 1)) - 1) / size_t(std::max(batches, 1));
  const size_t step = std::max(perBatch, kMinBatchSize);
  if (onShaded) onShaded(0, int64_t(count));
  for (size_t begin = 0; begin < count; begin += step) {
    const size_t n = std::min(step, count - begin);
    out.failedSamples += shade(uvs.data() + begin, colours.data() + begin, n);
    if (onShaded) onShaded(int64_t(begin + n), int64_t(count));
  }
  out.shadeSeconds = secondsSince(shadeStart);

  const int perSide = std::clamp(settings.samplesPerSide, 1, 16);
  const float sampleWeight = 1.0f / float(perSide * perSide);
  parallelFor(int(lists.size()), threads, [&](int k, int) {
    resolveList(lists[k], colours.data() + offsets[k], sampleWeight, out.image);
  });
  out.samples = int64_t(count);
  out.totalSeconds = secondsSince(start);
  return out;
}

}  // namespace quilt
