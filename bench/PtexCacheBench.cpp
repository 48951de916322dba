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
    CachedFile()
    {
        _path = _folder.file("grid16.ptx");
        if (!_getPath.set(_path)) {
            _error = "the temporary path is too long";
            return;
        }
        if (!quilt::bench::writeGridFixture(_path, 16, 3, true, &_error)) return;
        _cache = PtexCache::create(100, 100 << 20);
        Ptex::String error;
        PtexTexture* texture = _cache->get(_path.c_str(), error);
        if (!texture) {
            _error = error;
            return;
        }
        texture->release();
        _ready = true;
    }
    ~CachedFile()
    {
        if (_cache) _cache->release();
    }
    bool ready() const { return _ready; }
    const std::string& error() const { return _error; }
    PtexCache& cache() const { return *_cache; }
    // The path every thread gets, in cache lines of its own.
    const char* path() const { return _getPath.c_str(); }

private:
    quilt::test::ScratchFolder _folder{"quilt-bench-cache-"};
    std::string _path, _error;
    quilt::bench::IsolatedPath _getPath;
    PtexCache* _cache = nullptr;
    bool _ready = false;
};

const CachedFile& cachedFile()
{
    static CachedFile file;
    return file;
}

void ptex_cache_get(benchmark::State& state)
{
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
