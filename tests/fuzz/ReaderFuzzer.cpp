// libFuzzer target: Ptex files from memory through the cache's input handler.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quilt::fuzz::fuzzReaderOne(data, size);
}
