// The reader fuzz body: the input is a Ptex file.
#include <Ptexture.h>

#include <atomic>

#include "FuzzEntries.h"
#include "FuzzFailure.h"
#include "MemoryInputHandler.h"
#include "TextureReadThrough.h"

namespace quilt::hardening {

namespace {

constexpr const char* kPath = "input.ptx";
// Smaller than what the larger inputs load, so the limit is in play.
constexpr size_t kCacheMemory = 1 << 18;

// Errors found after open are expected of damaged input; they are only counted.
class CountingErrors : public PtexErrorHandler {
 public:
  void reportError(const char*) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> count{0};
};

// What one read may cost, so that every input finishes quickly.
ReadLimits firstRead() {
  ReadLimits limits;
  limits.maxFaces = 32;
  limits.maxTexels = 1 << 18;
  limits.filteredFaces = 3;
  return limits;
}

ReadLimits readAfterPurge() {
  ReadLimits limits;
  limits.maxFaces = 4;
  limits.maxTexels = 1 << 12;
  limits.filteredFaces = 1;
  return limits;
}

void getAndRead(PtexCache& cache, const ReadLimits& limits, bool firstGet) {
  Ptex::String error;
  PtexTexture* texture = cache.get(kPath, error);
  if (!texture) {
    if (firstGet && error.empty()) fuzzFailure("get gave no texture and no error text");
    return;
  }
  const ReadReport report = readThrough(texture, limits);
  texture->release();
  if (!report.problems.empty())
    fuzzFailure("%s%s", report.problems.front().c_str(), report.problems.size() > 1 ? " (and more)" : "");
}

}  // namespace

int fuzzReaderOne(const uint8_t* data, size_t size) {
  MemoryInputHandler files;
  files.add(kPath, data, size);
  CountingErrors errors;
  // Half the inputs are read premultiplied, decided by the input itself.
  const bool premultiply = size % 2 == 1;
  PtexCache* cache = PtexCache::create(2, kCacheMemory, premultiply, &files, &errors);
  getAndRead(*cache, firstRead(), true);
  // A purge drops everything; the next get opens the file afresh.
  cache->purgeAll();
  getAndRead(*cache, readAfterPurge(), true);
  cache->release();
  return 0;
}

}  // namespace quilt::hardening
