#include "Rasteriser.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "ParallelFor.h"
#include "ScreenTriangle.h"

namespace quilt {

namespace {

constexpr int kTileSize = 16;
constexpr int kTilesPerRun = 4;
// Input triangles a set-up task takes.
constexpr int kSetUpChunk = 2048;

// A screen triangle in the list of a tile row: where it is kept and the tile
// columns it spans.
struct RowEntry {
  int slot;
  int firstColumn, lastColumn;
};

// The screen triangles and, for every tile row, those that reach into it in
// input order. An input triangle makes at most one screen triangle unless
// the near plane cuts it in two: chunk c of the input writes its triangles
// to its own input triangles' slots, so the chunks need no joining, and
// those past them (rare) to `clipped`, after the other chunks' such ones.
struct ScreenBins {
  PixelBuffer<ScreenTriangle> slots;
  std::vector<ScreenTriangle> clipped;  // slots from slots.size() on
  int columns = 0, rows = 0;
  std::vector<size_t> rowStart;  // row r's entries are [rowStart[r], rowStart[r + 1])
  PixelBuffer<RowEntry> entries;

  const ScreenTriangle& operator[](int slot) const {
    return size_t(slot) < slots.size() ? slots[size_t(slot)] : clipped[size_t(slot) - slots.size()];
  }
};

// Sets the triangles up and bins them by tile row, both a chunk of input a
// task: one pass sets up and counts each chunk's triangles a row, a running
// sum over rows and chunks places every chunk's part of every row, and a
// second pass writes the entries there.
ScreenBins setUpAndBin(const std::vector<PreviewTriangle>& triangles, const Camera& camera,
                       int width, int height, int threads) {
  ScreenBins bins;
  bins.columns = (width + kTileSize - 1) / kTileSize;
  bins.rows = (height + kTileSize - 1) / kTileSize;
  const int count = int(triangles.size());
  const int chunks = (count + kSetUpChunk - 1) / kSetUpChunk;
  const size_t rows = size_t(bins.rows);
  bins.slots.resize(size_t(count));
  std::vector<int> made(chunks, 0);
  std::vector<std::vector<ScreenTriangle>> pastSlots(chunks);
  // Chunk c's count (then its first entry) in row r at [c * rows + r].
  std::vector<size_t> perRow(size_t(chunks) * rows, 0);
  parallelFor(chunks, threads, [&](int c, int) {
    const int begin = c * kSetUpChunk, end = std::min(count, begin + kSetUpChunk);
    size_t* rowCount = &perRow[size_t(c) * rows];
    int n = 0;
    for (int i = begin; i < end; ++i) {
      ScreenTriangle screen[2];
      const int added = setUpTriangle(triangles[i], i, camera, screen);
      for (int k = 0; k < added; ++k, ++n) {
        const ScreenTriangle& t = screen[k];
        for (int r = t.minY / kTileSize; r <= t.maxY / kTileSize; ++r) ++rowCount[r];
        if (begin + n < end)
          bins.slots[size_t(begin + n)] = t;
        else
          pastSlots[size_t(c)].push_back(t);
      }
    }
    made[size_t(c)] = n;
  });
  std::vector<int> firstPastSlot(chunks);
  for (int c = 0; c < chunks; ++c) {
    firstPastSlot[size_t(c)] = count + int(bins.clipped.size());
    bins.clipped.insert(bins.clipped.end(), pastSlots[size_t(c)].begin(),
                        pastSlots[size_t(c)].end());
  }
  bins.rowStart.assign(rows + 1, 0);
  size_t total = 0;
  for (size_t r = 0; r < rows; ++r) {
    bins.rowStart[r] = total;
    for (int c = 0; c < chunks; ++c) {
      const size_t n = perRow[size_t(c) * rows + r];
      perRow[size_t(c) * rows + r] = total;
      total += n;
    }
  }
  bins.rowStart[rows] = total;
  bins.entries.resize(total);
  parallelFor(chunks, threads, [&](int c, int) {
    const int begin = c * kSetUpChunk, inSlots = std::min(count, begin + kSetUpChunk) - begin;
    size_t* next = &perRow[size_t(c) * rows];
    for (int k = 0; k < made[size_t(c)]; ++k) {
      const int slot = k < inSlots ? begin + k : firstPastSlot[size_t(c)] + (k - inSlots);
      const ScreenTriangle& t = bins[slot];
      const RowEntry entry{slot, t.minX / kTileSize, t.maxX / kTileSize};
      for (int r = t.minY / kTileSize; r <= t.maxY / kTileSize; ++r)
        bins.entries[next[r]++] = entry;
    }
  });
  return bins;
}

// Sample offsets inside a pixel, in subpixel units: a regular n x n grid.
std::vector<int64_t> sampleOffsets(int perSide) {
  std::vector<int64_t> offsets(perSide);
  for (int i = 0; i < perSide; ++i) offsets[i] = (2 * i + 1) * kSubpixelScale / (2 * perSide);
  return offsets;
}

// Per-worker z-buffer of one tile (nearest 1/depth and its triangle a
// sample), and the triangles of each tile of the worker's run.
struct TileBuffer {
  std::vector<float> invDepth;
  std::vector<int> triangle;
  std::vector<int> tileTriangles[kTilesPerRun];
};

struct Pass {
  const ScreenBins& bins;
  const Camera& camera;
  const RenderSettings& settings;
  const ShadeFunction& shade;
  std::vector<int64_t> offsets;
  RenderResult& result;
  std::atomic<int64_t>& samplesShaded;
};

// Lambert from a light at the eye, two-sided: the surface is as bright as it
// faces the viewing ray through the sample.
float headLight(const Pass& pass, const ScreenTriangle& t, int64_t sx, int64_t sy) {
  const Camera& c = pass.camera;
  const Vec3 ray =
      normalize(Vec3{float((double(sx) / kSubpixelScale - 0.5 * c.width) / c.focal),
                     float((0.5 * c.height - double(sy) / kSubpixelScale) / c.focal), 1.0f});
  const float ambient = pass.settings.ambient;
  const Vec3 normal{t.normal[0], t.normal[1], t.normal[2]};
  return ambient + (1.0f - ambient) * std::fabs(dot(normal, ray));
}

// Fills the tile's z-buffer. Edge functions are stepped from pixel to pixel
// (they are linear), and carry their bias, so a sample is inside exactly
// when all three are non-negative.
void resolveVisibility(const Pass& pass, const std::vector<int>& triangles, int x0, int y0, int x1,
                       int y1, TileBuffer& buffer) {
  const int n = int(pass.offsets.size());
  const int tileWidth = x1 - x0;
  std::fill(buffer.invDepth.begin(), buffer.invDepth.end(), 0.0f);
  std::fill(buffer.triangle.begin(), buffer.triangle.end(), -1);
  for (int index : triangles) {
    const ScreenTriangle& t = pass.bins[index];
    const int xa = std::max(x0, t.minX), xb = std::min(x1 - 1, t.maxX);
    const int ya = std::max(y0, t.minY), yb = std::min(y1 - 1, t.maxY);
    if (xa > xb || ya > yb) continue;
    const float invArea = float(1.0 / double(t.area2));
    int64_t stepX[3], stepY[3];
    for (int k = 0; k < 3; ++k) {
      const int a = (k + 1) % 3, b = (k + 2) % 3;
      stepX[k] = -(t.y[b] - t.y[a]) * kSubpixelScale;
      stepY[k] = (t.x[b] - t.x[a]) * kSubpixelScale;
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const int64_t sx = int64_t(xa) * kSubpixelScale + pass.offsets[i];
        const int64_t sy = int64_t(ya) * kSubpixelScale + pass.offsets[j];
        int64_t row[3];
        for (int k = 0; k < 3; ++k) row[k] = edgeFunction(t, k, sx, sy) + t.edgeBias[k];
        for (int py = ya; py <= yb; ++py) {
          int64_t e0 = row[0], e1 = row[1], e2 = row[2];
          size_t s = (size_t(py - y0) * tileWidth + (xa - x0)) * n * n + size_t(j) * n + i;
          for (int px = xa; px <= xb; ++px, s += size_t(n) * n) {
            if ((e0 | e1 | e2) >= 0) {
              const float invDepth = (float(e0) * t.invDepth[0] + float(e1) * t.invDepth[1] +
                                      float(e2) * t.invDepth[2]) *
                                     invArea;
              if (invDepth > buffer.invDepth[s]) {
                buffer.invDepth[s] = invDepth;
                buffer.triangle[s] = index;
              }
            }
            e0 += stepX[0];
            e1 += stepX[1];
            e2 += stepX[2];
          }
          for (int k = 0; k < 3; ++k) row[k] += stepY[k];
        }
      }
    }
  }
}

Rgba backgroundSample(const Rgba& b) { return {b.r * b.a, b.g * b.a, b.b * b.a, b.a}; }

// A tile no triangle touches: background only.
void fillBackground(const Pass& pass, int x0, int y0, int x1, int y1) {
  const Rgba background = backgroundSample(pass.settings.background);
  for (int py = y0; py < y1; ++py) {
    const size_t row = size_t(py) * pass.result.width;
    std::fill(pass.result.pixels.begin() + row + x0, pass.result.pixels.begin() + row + x1,
              background);
    std::fill(pass.result.coverage.begin() + row + x0, pass.result.coverage.begin() + row + x1,
              0.0f);
  }
}

// Calls the shading function once for every covered sample of the tile and
// resolves each pixel to the average of its samples.
void shadeTile(const Pass& pass, int tile, int x0, int y0, int x1, int y1, int thread,
               const TileBuffer& buffer) {
  const int n = int(pass.offsets.size());
  const int tileWidth = x1 - x0;
  const float sampleWeight = 1.0f / float(n * n);
  const Rgba background = backgroundSample(pass.settings.background);
  const bool lighting = pass.settings.lighting;
  const bool record = pass.settings.recordFirstSamples;
  int64_t shaded = 0;
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      Rgba sum{0, 0, 0, 0};
      int covered = 0;
      const size_t first = (size_t(py - y0) * tileWidth + (px - x0)) * n * n;
      const size_t pixel = size_t(py) * pass.result.width + px;
      for (int j = 0; j < n; ++j) {
        const int64_t sy = int64_t(py) * kSubpixelScale + pass.offsets[j];
        for (int i = 0; i < n; ++i) {
          const int index = buffer.triangle[first + size_t(j) * n + i];
          if (index < 0) {
            sum = {sum.r + background.r, sum.g + background.g, sum.b + background.b,
                   sum.a + background.a};
            continue;
          }
          const ScreenTriangle& t = pass.bins[index];
          const int64_t sx = int64_t(px) * kSubpixelScale + pass.offsets[i];
          const Vec2 uv = uvAt(t, sx, sy);
          const float light = lighting ? headLight(pass, t, sx, sy) : 1.0f;
          const Rgba colour = pass.shade(ShadingPoint{uv.x, uv.y, px, py, thread, tile, light});
          sum = {sum.r + colour.r * light, sum.g + colour.g * light, sum.b + colour.b * light,
                 sum.a + 1.0f};
          ++covered;
          if (record && i == 0 && j == 0) {
            pass.result.firstSampleTriangle[pixel] = t.source;
            pass.result.firstSampleUv[pixel] = uv;
          }
        }
      }
      pass.result.pixels[pixel] = {sum.r * sampleWeight, sum.g * sampleWeight, sum.b * sampleWeight,
                                   sum.a * sampleWeight};
      pass.result.coverage[pixel] = float(covered) * sampleWeight;
      shaded += covered;
    }
  }
  pass.samplesShaded.fetch_add(shaded, std::memory_order_relaxed);
}

}  // namespace

RenderResult renderTriangles(const std::vector<PreviewTriangle>& triangles, const Camera& camera,
                             const RenderSettings& settings, const ShadeFunction& shade) {
  const auto start = std::chrono::steady_clock::now();
  RenderResult result;
  result.width = std::max(camera.width, 1);
  result.height = std::max(camera.height, 1);
  const size_t pixelCount = size_t(result.width) * result.height;
  // Left for the workers to fill, tile by tile.
  result.pixels.resize(pixelCount);
  result.coverage.resize(pixelCount);
  if (settings.recordFirstSamples) {
    result.firstSampleTriangle.assign(pixelCount, -1);
    result.firstSampleUv.assign(pixelCount, Vec2{});
  }

  const int threads = settings.threads > 0 ? settings.threads : defaultThreadCount();
  const ScreenBins bins = setUpAndBin(triangles, camera, result.width, result.height, threads);

  const int perSide = std::clamp(settings.samplesPerSide, 1, 16);
  std::atomic<int64_t> samplesShaded{0};
  const Pass pass{bins, camera, settings, shade, sampleOffsets(perSide), result, samplesShaded};
  std::vector<TileBuffer> buffers(threads);
  const size_t tileSamples = size_t(kTileSize) * kTileSize * perSide * perSide;

  // A task is a run of tiles along a tile row: neighbouring tiles share cache
  // lines of the picture's rows, so the same worker should write them. Runs
  // are short, so that the slowest (where the mesh is densest) keeps no
  // worker waiting long at the end.
  const int runsPerRow = (bins.columns + kTilesPerRun - 1) / kTilesPerRun;
  result.stats.threads = parallelFor(bins.rows * runsPerRow, threads, [&](int task, int thread) {
    TileBuffer& buffer = buffers[thread];
    if (buffer.invDepth.size() != tileSamples) {  // each worker's own, allocated by it
      buffer.invDepth.resize(tileSamples);
      buffer.triangle.resize(tileSamples);
    }
    const int row = task / runsPerRow, firstColumn = (task % runsPerRow) * kTilesPerRun;
    const int endColumn = std::min(firstColumn + kTilesPerRun, bins.columns);
    for (std::vector<int>& list : buffer.tileTriangles) list.clear();
    for (size_t e = bins.rowStart[row]; e < bins.rowStart[row + 1]; ++e) {
      const RowEntry& entry = bins.entries[e];
      const int last = std::min(entry.lastColumn, endColumn - 1);
      for (int column = std::max(entry.firstColumn, firstColumn); column <= last; ++column)
        buffer.tileTriangles[column - firstColumn].push_back(entry.slot);
    }
    const int y0 = row * kTileSize, y1 = std::min(y0 + kTileSize, result.height);
    for (int column = firstColumn; column < endColumn; ++column) {
      const std::vector<int>& tileTriangles = buffer.tileTriangles[column - firstColumn];
      const int x0 = column * kTileSize, x1 = std::min(x0 + kTileSize, result.width);
      if (tileTriangles.empty()) {
        fillBackground(pass, x0, y0, x1, y1);
      } else {
        resolveVisibility(pass, tileTriangles, x0, y0, x1, y1, buffer);
        shadeTile(pass, row * bins.columns + column, x0, y0, x1, y1, thread, buffer);
      }
    }
    if (settings.onProgress)
      settings.onProgress(
          int64_t(std::min(endColumn * kTileSize, result.width) - firstColumn * kTileSize) *
          (y1 - y0));
  });

  result.stats.samplesShaded = samplesShaded.load();
  result.stats.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace quilt
