#include "writer/OutputFiles.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <new>
#include <random>

PTEX_NAMESPACE_BEGIN

void bufferStream(FILE* fp, StreamBuffer& buffer) {
  const size_t kBytes = size_t(1) << 20;
  buffer.reset(new (std::nothrow) char[kBytes]);
  if (buffer && setvbuf(fp, buffer.get(), _IOFBF, kBytes) != 0) buffer.reset();
}

namespace OutputFileParts {

std::string unpredictableSuffix() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> counter{0};
  uint64_t bits;
  try {
    std::random_device source;
    bits = (uint64_t(source()) << 32) ^ source();
  } catch (...) {
    // No random source: the name is guessable, but exclusive creation still
    // refuses anything placed there first. Where this process lies in memory
    // tells processes apart.
    bits = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (uint64_t(reinterpret_cast<uintptr_t>(&counter)) << 20) ^
           (counter++ * 0x9e3779b97f4a7c15ull);
  }
  std::string suffix;
  for (int i = 0; i < 8; i++, bits /= 62) suffix += kAlphabet[bits % 62];
  return suffix;
}

std::string scratchFolder(const char* fallback) {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* dir = getenv(name);
    if (dir && *dir) return dir;
  }
  return fallback;
}

}  // namespace OutputFileParts

PTEX_NAMESPACE_END
