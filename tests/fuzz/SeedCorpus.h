// The seed inputs of both fuzzers, made from our own writer's files: what the
// seed generator writes out and what the regression test replays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quilt::fuzz {

struct SeedInput {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The seed textures as they are, and damaged copies of some; empty with
// `error` set when they cannot be written.
std::vector<SeedInput> readerSeeds(std::string& error);

// Runs of samples over the fixed textures: tile centres and corners, seams,
// every filter type, mip-map interpolation, and coordinates far outside.
std::vector<SeedInput> sampleSeeds();

}  // namespace quilt::fuzz
