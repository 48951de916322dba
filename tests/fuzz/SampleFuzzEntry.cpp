// The sample fuzz body: the input is a run of shading samples, each with its
// own (u, v) and filter settings, over a fixed set of small textures.
#include <Ptexture.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzEntries.h"
#include "FuzzFailure.h"
#include "MemoryInputHandler.h"
#include "SampleRecord.h"
#include "SeedTextures.h"
#include "quilt/EvaluateSample.h"
#include "quilt/FaceTileEncoding.h"

namespace quilt::fuzz {

namespace {

constexpr size_t kMaxSamples = 64;

struct TextureFacts {
  std::string path;
  int numChannels;
  int alphaChannel;
  bool integerData;
};

// The textures and the cache the shader would use, made once per process.
struct SampleWorld {
  std::vector<SeedTexture> seeds;
  MemoryInputHandler files;
  PtexCache* cache = nullptr;
  std::vector<TextureFacts> textures;

  SampleWorld() {
    std::string error;
    seeds = writeSeedTextures(error);
    if (!error.empty() || seeds.empty())
      fuzzFailure("cannot write the fixed textures: %s", error.c_str());
    for (const SeedTexture& seed : seeds)
      files.add(seed.name, seed.bytes.data(), seed.bytes.size());
    cache = PtexCache::create(100, 104857600, false, &files);
    for (const SeedTexture& seed : seeds) {
      Ptex::String text;
      PtexTexture* texture = cache->get(seed.name.c_str(), text);
      if (!texture)
        fuzzFailure("fixed texture %s does not open: %s", seed.name.c_str(), text.c_str());
      const Ptex::DataType type = texture->dataType();
      textures.push_back({seed.name, texture->numChannels(), texture->alphaChannel(),
                          type == Ptex::dt_uint8 || type == Ptex::dt_uint16});
      texture->release();
    }
  }
};

SampleWorld& world() {
  static SampleWorld* made = new SampleWorld;  // lives as long as the process
  return *made;
}

// The decoder's rules: the face id is u truncated toward zero (-1 for NaN,
// the int32 ends past them), and t follows from v alone.
void checkDecoding(float u, float v) {
  const FaceTileCoord coord = decodeFaceTile(u, v);
  int32_t expected;
  if (std::isnan(u))
    expected = -1;
  else if (u >= 2147483648.0f)
    expected = INT32_MAX;
  else if (u <= -2147483904.0f)
    expected = INT32_MIN;
  else
    expected = int32_t(u);
  if (coord.faceId != expected)
    fuzzFailure("u %a decodes to face %d, not %d", double(u), coord.faceId, expected);
  const float t = v * kDecodeScale - kDecodeOffset;
  if (std::memcmp(&t, &coord.t, sizeof(t)) != 0 && !(std::isnan(t) && std::isnan(coord.t)))
    fuzzFailure("v %a decodes to t %a, not %a", double(v), double(coord.t), double(t));
}

bool sane(float x, float limit) { return std::isfinite(x) && std::fabs(x) <= limit; }

void evaluateRecord(SampleWorld& w, const SampleRecord& r) {
  checkDecoding(r.u, r.v);
  const TextureFacts& facts = w.textures[r.texture % w.textures.size()];
  float first[4] = {-1, -1, -1, -1}, second[4] = {-2, -2, -2, -2};
  Ptex::String error;
  const bool lerp = r.lerp != 0;
  const SampleOutcome outcome = evaluateSample(w.cache, facts.path.c_str(), r.u, r.v, r.filterType,
                                               r.filterWidth, r.filterBlur, lerp, first, error);
  if (outcome != SampleOutcome::colourWritten)
    fuzzFailure("a sample of %s gives outcome %d (%s)", facts.path.c_str(), int(outcome),
                error.c_str());
  evaluateSample(w.cache, facts.path.c_str(), r.u, r.v, r.filterType, r.filterWidth, r.filterBlur,
                 lerp, second, error);
  if (std::memcmp(first, second, sizeof(first)) != 0)
    fuzzFailure("two evaluations of one sample of %s differ", facts.path.c_str());
  if (facts.numChannels > 1 && facts.alphaChannel == -1 && first[3] != 1.0f)
    fuzzFailure("alpha of %s, which has no alpha channel, is %g", facts.path.c_str(),
                double(first[3]));
  // From integer texels, with a footprint of sane size, every component is a number.
  if (facts.integerData && sane(r.u, 1e6f) && sane(r.v, 1e6f) && sane(r.filterWidth, 100.0f) &&
      sane(r.filterBlur, 100.0f)) {
    for (float c : first) {
      if (!std::isfinite(c))
        fuzzFailure("a sample of %s at (%a, %a), type %d, width %a, blur %a gives %g",
                    facts.path.c_str(), double(r.u), double(r.v), int(r.filterType),
                    double(r.filterWidth), double(r.filterBlur), double(c));
    }
  }
}

}  // namespace

int fuzzSampleOne(const uint8_t* data, size_t size) {
  SampleWorld& w = world();
  SampleRecord record;
  for (size_t i = 0; i < kMaxSamples && sampleRecordAt(data, size, i, record); i++)
    evaluateRecord(w, record);
  return 0;
}

}  // namespace quilt::fuzz
