#include "TextureCache.h"

#include <atomic>

namespace quilt::shade {

namespace {

// Holds the cache for the life of the library: its destructor runs when the
// library is unloaded or the process ends, after every render.
class CacheHolder {
 public:
  ~CacheHolder() {
    if (PtexCache* cache = cache_.exchange(nullptr)) cache->release();
  }
  PtexCache* get() const { return cache_.load(std::memory_order_acquire); }
  PtexCache* exchange(PtexCache* cache) {
    return cache_.exchange(cache, std::memory_order_acq_rel);
  }

 private:
  std::atomic<PtexCache*> cache_{nullptr};
};

CacheHolder holder;

}  // namespace

PtexCache* textureCache() { return holder.get(); }

void replaceTextureCache(PtexCache* cache) {
  if (PtexCache* previous = holder.exchange(cache)) previous->release();
}

void purgeTextureCache() {
  if (PtexCache* cache = holder.get()) cache->purgeAll();
}

}  // namespace quilt::shade
