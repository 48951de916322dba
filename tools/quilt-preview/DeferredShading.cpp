#include "DeferredShading.h"

#include <algorithm>
#include <chrono>

#include "BackgroundRelease.h"
#include "ParallelFor.h"

namespace quilt {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Samples a worker's list makes room for at the start.
constexpr size_t kListRoom = size_t(4) << 20;

// Where the samples of one screen tile lie in a worker's list.
struct TileSamples {
  int tile;
  int list;
  size_t begin, end;
  size_t at = 0;  // where they start in the batch
};

// The samples one rasteriser worker found, tile by tile. A worker draws
// whole tiles, so the lists of different workers touch different pixels.
// Each list has its own cache line: the workers grow theirs at once.
struct alignas(64) SampleList {
  std::vector<renderer::TexCoord> uvs;
  std::vector<uint32_t> pixels;
  std::vector<float> lights;
  std::vector<TileSamples> tiles;
};

// Every tile's samples in tile order, each placed in the batch after the
// tiles before it: neighbouring samples of the picture, which mostly lie on
// one face, then sit side by side in the batch, for the render threads to
// shade together whichever worker found them.
std::vector<TileSamples> tilesInOrder(std::vector<SampleList>& lists) {
  std::vector<TileSamples> tiles;
  for (SampleList& list : lists) {
    for (size_t k = 0; k < list.tiles.size(); ++k)
      list.tiles[k].end = k + 1 < list.tiles.size() ? list.tiles[k + 1].begin : list.uvs.size();
    tiles.insert(tiles.end(), list.tiles.begin(), list.tiles.end());
  }
  std::sort(tiles.begin(), tiles.end(),
            [](const TileSamples& a, const TileSamples& b) { return a.tile < b.tile; });
  size_t at = 0;
  for (TileSamples& t : tiles) {
    t.at = at;
    at += t.end - t.begin;
  }
  return tiles;
}

// Adds each sample's lit colour to its pixel. The rasteriser has already
// put the background and the coverage there, with the colour left out.
void resolveTile(const SampleList& list, const TileSamples& tile, const miColor* colours,
                 float sampleWeight, RenderResult& image) {
  for (size_t i = tile.begin; i < tile.end; ++i) {
    const float weight = list.lights[i] * sampleWeight;
    const miColor& colour = colours[tile.at + (i - tile.begin)];
    Rgba& pixel = image.pixels[list.pixels[i]];
    pixel.r += colour.r * weight;
    pixel.g += colour.g * weight;
    pixel.b += colour.b * weight;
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
  const int perSide = std::clamp(settings.samplesPerSide, 1, 16);
  // Room for a worker's even share of every sample the picture has (up to a
  // bound): address space only until filled, it spares the lists regrowing
  // and copying themselves as they fill.
  const size_t mostSamples =
      size_t(width) * size_t(std::max(camera.height, 1)) * size_t(perSide * perSide);
  const size_t room = std::min(mostSamples / size_t(threads), kListRoom);
  for (SampleList& list : lists) {
    list.uvs.reserve(room);
    list.pixels.reserve(room);
    list.lights.reserve(room);
  }
  out.image =
      renderTriangles(triangles, camera, visibility, [&lists, width](const ShadingPoint& p) {
        SampleList& list = lists[p.thread];
        if (list.tiles.empty() || list.tiles.back().tile != p.tile)
          list.tiles.push_back({p.tile, p.thread, list.uvs.size(), 0});
        list.uvs.push_back({p.u, p.v});
        list.pixels.push_back(uint32_t(p.y) * uint32_t(width) + uint32_t(p.x));
        list.lights.push_back(p.light);
        return Rgba{0, 0, 0, 0};
      });
  out.rasteriseSeconds = secondsSince(start);

  const std::vector<TileSamples> tiles = tilesInOrder(lists);
  const size_t count =
      tiles.empty() ? 0 : tiles.back().at + (tiles.back().end - tiles.back().begin);
  PixelBuffer<renderer::TexCoord> uvs(count);
  PixelBuffer<miColor> colours(count);
  parallelFor(int(tiles.size()), threads, [&](int k, int) {
    const TileSamples& t = tiles[size_t(k)];
    const std::vector<renderer::TexCoord>& from = lists[size_t(t.list)].uvs;
    std::copy(from.begin() + long(t.begin), from.begin() + long(t.end), uvs.begin() + long(t.at));
    // Cleared, so that a sample the shader skips shows black, never garbage.
    std::fill_n(colours.begin() + long(t.at), t.end - t.begin, miColor{0, 0, 0, 0});
  });

  // The lists' UVs are in the batch now: freed while the samples are shaded.
  for (SampleList& list : lists) releaseInBackground(std::move(list.uvs));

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

  const float sampleWeight = 1.0f / float(perSide * perSide);
  parallelFor(int(tiles.size()), threads, [&](int k, int) {
    const TileSamples& t = tiles[size_t(k)];
    resolveTile(lists[size_t(t.list)], t, colours.data(), sampleWeight, out.image);
  });
  out.samples = int64_t(count);
  // The sample lists and the batch, a few hundred megabytes, are freed while
  // the picture is written.
  releaseInBackground(std::move(lists));
  releaseInBackground(std::move(uvs));
  releaseInBackground(std::move(colours));
  out.totalSeconds = secondsSince(start);
  return out;
}

}  // namespace quilt
