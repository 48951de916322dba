// Reads a texture the way every kind of client might: its meta data, every
// face at every resolution through each data access call, and every filter
// type at a few points of a few faces. What comes back must be defined: face
// data objects that agree with what was asked, integer data within [0, 1],
// finite filter results from integer data, and nothing written past what a
// call was given. Shared by the reader fuzzer and the damage sweep.
#pragma once

#include <Ptexture.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quilt::fuzz {

struct ReadLimits {
  int maxFaces = 64;            // faces read at every resolution (the last face too)
  int64_t maxTexels = 1 << 20;  // texels fetched over all faces and resolutions
  int filteredFaces = 6;        // faces filtered with every filter type (and two bad ids)
};

struct ReadReport {
  int64_t texels = 0;    // texels fetched
  int64_t faceData = 0;  // face data objects looked at, tiles included
  int64_t filterEvals = 0;
  int64_t metaValues = 0;
  std::vector<std::string> problems;  // the first few things that were not defined
};

ReadReport readThrough(PtexTexture* texture, const ReadLimits& limits = ReadLimits());

}  // namespace quilt::fuzz
