// The bodies of the fuzz targets, as plain functions: the fuzzers call them
// for every input they make, and the regression test replays saved inputs
// through the very same code. Each returns 0; an input that breaks a rule
// ends the process through fuzzFailure, which both report as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilt::fuzz {

// The bytes as a Ptex file, opened from memory through an input handler given
// to PtexCache::create: its meta data, every face at every resolution, every
// filter type at a few points; then the same after a purge.
int fuzzReaderOne(const uint8_t* data, size_t size);

// The bytes as up to 64 shading samples (see SampleRecord.h): face-tile
// decoding and evaluateSample over a fixed set of small textures.
int fuzzSampleOne(const uint8_t* data, size_t size);

}  // namespace quilt::fuzz
