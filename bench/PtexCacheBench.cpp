// ptex_cache_get: the renderer's per-sample pair, PtexCache::get of a path the
// cache already holds and release of the reference, on 1 and N threads
// sharing one cache and one path.

#include "BenchFixtures.h"
#include "ScratchFolder.h"

#include <Ptexture.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One cache holding one small file, opened once before timing starts.
class CachedFile {
 public:
  CachedFile() {
    path_ = folder_.file("grid16.ptx");
    if (!getPath_.set(path_)) {
      error_ = "the temporary path is too long";
      return;
    }
    if (!quilt::bench::writeGridFixture(path_, 16, 3, true, &error_)) return;
    cache_ = PtexCache::create(100, 100 << 20);
    Ptex::String error;
    PtexTexture* texture = cache_->get(path_.c_str(), error);
    if (!texture) {
      error_ = error;
      return;
    }
    texture->release();
    ready_ = true;
  }
  ~CachedFile() {
    if (cache_) cache_->release();
  }
  bool ready() const { return ready_; }
  const std::string& error() const { return error_; }
  PtexCache& cache() const { return *cache_; }
  // The path every thread gets, in cache lines of its own.
  const char* path() const { return getPath_.c_str(); }

 private:
  quilt::test::ScratchFolder folder_{"quilt-bench-cache-"};
  std::string path_, error_;
  quilt::bench::IsolatedPath getPath_;
  PtexCache* cache_ = nullptr;
  bool ready_ = false;
};

const CachedFile& cachedFile() {
  static CachedFile file;
  return file;
}

void ptex_cache_get(benchmark::State& state) {
  const CachedFile& file = cachedFile();
  if (!file.ready()) {
    state.SkipWithError(("cannot set up the cache: " + file.error()).c_str());
    return;
  }
  PtexCache& cache = file.cache();
  Ptex::String error;
  for (auto _ : state) {
    PtexTexture* texture = cache.get(file.path(), error);
    benchmark::DoNotOptimize(texture);
    if (texture) texture->release();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ptex_cache_get)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
