#include "SeedCorpus.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "SampleRecord.h"
#include "SeedTextures.h"

namespace quilt::fuzz {

namespace {

constexpr int kFixedTextures = 7;  // as many as writeSeedTextures makes

SampleRecord sample(int texture, float u, float v, int filterType, float width, float blur,
                    bool lerp) {
  SampleRecord r{};
  r.texture = uint8_t(texture);
  r.lerp = lerp ? 1 : 0;
  r.u = u;
  r.v = v;
  r.filterType = filterType;
  r.filterWidth = width;
  r.filterBlur = blur;
  return r;
}

SeedInput pack(const std::string& name, const std::vector<SampleRecord>& records) {
  SeedInput input{name, std::vector<uint8_t>(records.size() * kSampleRecordSize)};
  if (!records.empty()) memcpy(input.bytes.data(), records.data(), input.bytes.size());
  return input;
}

// Damage the reader reads a file without, one kind a seed, so that the fuzzer
// starts where each is handled: faces a triangle file cannot hold (a quad file
// marked as triangles), faces whose data is cut off, and edits recorded at a
// position past the end of the file.
std::vector<SeedInput> damagedSeeds(const std::vector<SeedInput>& sound) {
  constexpr size_t kMeshType = 8, kEditDataPos = 64 + 32;
  std::vector<SeedInput> damaged;
  for (const SeedInput& seed : sound) {
    if (seed.name == "quad_u8_rgba_mipmaps.ptx") {
      SeedInput triangles{"damaged_quads_as_triangles.ptx", seed.bytes};
      triangles.bytes[kMeshType] = 0;
      damaged.push_back(std::move(triangles));
      // Most of the file is face data: a cut at two thirds is inside it.
      damaged.push_back(
          {"damaged_face_data_cut.ptx",
           std::vector<uint8_t>(seed.bytes.begin(),
                                seed.bytes.begin() + long(seed.bytes.size() * 2 / 3))});
    } else if (seed.name == "quad_u8_rgb_edits.ptx") {
      SeedInput edits{"damaged_edit_position.ptx", seed.bytes};
      memset(&edits.bytes[kEditDataPos], 0xff, 8);
      damaged.push_back(std::move(edits));
    }
  }
  return damaged;
}

}  // namespace

std::vector<SeedInput> readerSeeds(std::string& error) {
  std::vector<SeedInput> inputs;
  for (SeedTexture& seed : writeSeedTextures(error))
    inputs.push_back({seed.name + ".ptx", std::move(seed.bytes)});
  if (!error.empty()) inputs.clear();
  for (SeedInput& damaged : damagedSeeds(inputs)) inputs.push_back(std::move(damaged));
  return inputs;
}

std::vector<SeedInput> sampleSeeds() {
  std::vector<SeedInput> inputs;
  for (int t = 0; t < kFixedTextures; t++) {
    std::vector<SampleRecord> centres, corners;
    for (int face = 0; face < 8; face++) {
      centres.push_back(sample(t, face + 0.5f, 0.5f, face % 8, 0.1f, 0.0f, face % 2 == 1));
      corners.push_back(sample(t, face + 0.05f, 0.05f, 2, 0.2f, 0.05f, false));
      corners.push_back(sample(t, face + 0.95f, 0.95f, 6, 0.5f, 0.0f, true));
    }
    inputs.push_back(pack("centres_" + std::to_string(t), centres));
    inputs.push_back(pack("corners_" + std::to_string(t), corners));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  inputs.push_back(pack("seams", {sample(0, 3.0f, 1.05f, 3, 1.0f, 0.5f, true),
                                  sample(1, -0.05f, -0.05f, 4, 2.0f, 0.0f, false),
                                  sample(2, 2.999f, 0.0f, 5, 0.01f, 0.0f, true),
                                  sample(5, 1.0f, 1.0f, 7, 0.3f, 0.2f, false)}));
  inputs.push_back(pack("outside", {sample(0, -7.5f, 0.5f, 1, 0.1f, 0.0f, false),
                                    sample(1, 1e9f, 3.0f, 2, 0.1f, 0.0f, false),
                                    sample(3, 0.5f, -40.0f, 12, 0.1f, 0.0f, false),
                                    sample(4, 0.5f, 0.5f, -1, -1.0f, -1.0f, true)}));
  inputs.push_back(
      pack("specials",
           {sample(0, nan, 0.5f, 2, 0.1f, 0.0f, false), sample(1, 0.5f, inf, 3, 0.1f, 0.0f, true),
            sample(2, 0.5f, 0.5f, 6, nan, 0.0f, false), sample(6, 0.5f, 0.5f, 1, inf, inf, true)}));
  return inputs;
}

}  // namespace quilt::fuzz
