// The reader fuzz body: the input is a Ptex file.
#include <Ptexture.h>

#include <cstring>

#include "FuzzEntries.h"
#include "FuzzFailure.h"
#include "MemoryInputHandler.h"
#include "TextureReadThrough.h"

namespace quilt::fuzz {

namespace {

constexpr const char* kPath = "input.ptx";
// Smaller than what the larger inputs load, so the limit is in play.
constexpr size_t kCacheMemory = 1 << 18;

// Errors found after open are expected of damaged input; each must say what
// and where: never empty, always naming the file.
class CheckedErrors : public PtexErrorHandler {
 public:
  void reportError(const char* error) override {
    if (!error || !*error) fuzzFailure("an error was reported with an empty text");
    if (!strstr(error, kPath)) fuzzFailure("an error text does not name the file: %s", error);
  }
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

void getAndRead(PtexCache& cache, const ReadLimits& limits) {
  Ptex::String error;
  PtexTexture* texture = cache.get(kPath, error);
  if (!texture) {
    if (error.empty()) fuzzFailure("get gave no texture and no error text");
    return;
  }
  const ReadReport report = readThrough(texture, limits);
  texture->release();
  if (!report.problems.empty())
    fuzzFailure("%s%s", report.problems.front().c_str(),
                report.problems.size() > 1 ? " (and more)" : "");
  // Damage stays with the faces it is in: the texture is still there to read.
  texture = cache.get(kPath, error);
  if (!texture) fuzzFailure("a texture that opened is gone after reading it: %s", error.c_str());
  texture->release();
}

}  // namespace

int fuzzReaderOne(const uint8_t* data, size_t size) {
  MemoryInputHandler files;
  files.add(kPath, data, size);
  CheckedErrors errors;
  // Half the inputs are read premultiplied, decided by the input itself.
  const bool premultiply = size % 2 == 1;
  PtexCache* cache = PtexCache::create(2, kCacheMemory, premultiply, &files, &errors);
  getAndRead(*cache, firstRead());
  // A purge drops everything; the next get opens the file afresh.
  cache->purgeAll();
  getAndRead(*cache, readAfterPurge());
  cache->release();
  return 0;
}

}  // namespace quilt::fuzz
