// A preview rendered the way a renderer's sample loop shades: the rasteriser
// first finds every visible pixel sample and its UV, then all those samples
// are shaded in one batch on the render threads, and each pixel is resolved
// from its samples' colours.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Rasteriser.h"
#include "quilt/renderer/RendererStandIn.h"

namespace quilt {

// Shades samples[i] into colours[i] for i < count; returns how many failed.
using ShadeBatch =
    std::function<size_t(const renderer::TexCoord* samples, miColor* colours, size_t count)>;

struct DeferredRender {
  RenderResult image;        // resolved pixels (and first-sample records when asked)
  int64_t samples = 0;       // samples shaded
  size_t failedSamples = 0;  // samples the shader could not shade (left black)
  double rasteriseSeconds = 0;
  double shadeSeconds = 0;  // the batch, as the renderer's sample loop ran it
  double totalSeconds = 0;
};

// Called before the first batch (with none done) and after each batch, with
// the samples shaded so far and in all.
using ShadeProgress = std::function<void(int64_t done, int64_t total)>;

// `settings.onProgress` reports rasterised pixels. The samples are shaded in
// at most `batches` batches (for progress reports), none smaller than
// kMinBatchSize unless it is the only one.
constexpr size_t kMinBatchSize = size_t(1) << 18;
DeferredRender renderDeferred(const std::vector<PreviewTriangle>& triangles, const Camera& camera,
                              const RenderSettings& settings, const ShadeBatch& shade,
                              int batches = 1, const ShadeProgress& onShaded = {});

}  // namespace quilt
