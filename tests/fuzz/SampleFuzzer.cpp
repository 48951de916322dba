// libFuzzer target: shading samples (face-tile decoding and evaluateSample).
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quilt::fuzz::fuzzSampleOne(data, size);
}
