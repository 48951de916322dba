#pragma once

// One texture of the cache: the key it was asked for by, its reader (opened on
// first use, detached by a purge), the sharded count of its references, and the
// links of the cache's accounting lists. See PtexCacheImpl.h for how the cache
// uses them.

#include "ReadSection.h"
#include "ShardedRefCount.h"
#include "reader/PtexReader.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class PtexCacheImpl;

class CachedTexture final : public PtexTexture, private ReaderEvents {
 public:
  CachedTexture(PtexCacheImpl& cache, const char* key, size_t length, uint32_t hash);
  ~CachedTexture() override;

  uint32_t keyHash() const { return hash_; }
  size_t keyLength() const { return key_.size(); }
  const char* keyData() const { return key_.data(); }

  // One new reference for a successful get; null (and no reference) if the file could
  // not be opened or went bad. Only the call that attempted the open fills `error`.
  // Inline, as every shading sample comes here.
  PtexTexture* acquireForGet(Ptex::String& error) {
    refs_.acquire();
    PtexReader* r = reader_.load(std::memory_order_acquire);
    if (r && r->readyForGet()) return this;
    return finishAcquire(r, error);
  }
  // The reader now attached, null when purged; for callers that otherwise go
  // through this texture's interface (which reopens the file).
  PtexReader* loadedReader() const { return reader_.load(std::memory_order_acquire); }
  // Drops the caller's reference without recording a release (purge by handle).
  void dropReference() { refs_.release(); }
  void restoreReference() { refs_.acquire(); }
  // Discards all state if nobody holds a reference, else marks the purge pending.
  // `callerKeepsPointer`: the caller still uses the object, so the old reader is kept
  // until the texture is next idle.
  bool tryPurge(bool callerKeepsPointer);
  bool purgePending() const { return purgePending_.load(std::memory_order_relaxed); }
  // Discards loaded data if nobody holds a reference; with `drainHolders`, also
  // once the references held now are dropped, waiting up to `patienceNs`.
  bool tryPrune(bool drainHolders = false, int64_t patienceNs = 0);
  bool mayBeHeldHere() const { return refs_.mayBeHeldHere(); }
  // Takes about `bytes` of the least recently read faces out of the texture while
  // it may be in use, keeping their memory until no read section that began
  // before can use it; returns the bytes taken out (0 when the texture is busy
  // or has nothing that can go now), or -1 when it has no faces that can go, now
  // or soon (its data is then pruned whole).
  int64_t evictFaces(int64_t bytes);
  // Frees what evictFaces took out once its grace has passed; true while some
  // is still waiting.
  bool reclaimEvicted();
  // Closes the file handle if nobody holds a reference.
  enum class FileClose { closed, notOpen, inUse };
  FileClose tryCloseFile();

  // Accounting state, used only under the cache's accounting mutex (declared
  // last, on its own cache lines).
  struct ListLink {
    CachedTexture* prev = 0;
    CachedTexture* next = 0;
    bool linked = false;
  };

  // PtexTexture
  void release() override;
  const char* path() override { return reader()->path(); }
  Info getInfo() override { return reader()->getInfo(); }
  Ptex::MeshType meshType() override { return reader()->meshType(); }
  Ptex::DataType dataType() override { return reader()->dataType(); }
  Ptex::BorderMode uBorderMode() override { return reader()->uBorderMode(); }
  Ptex::BorderMode vBorderMode() override { return reader()->vBorderMode(); }
  Ptex::EdgeFilterMode edgeFilterMode() override { return reader()->edgeFilterMode(); }
  int alphaChannel() override { return reader()->alphaChannel(); }
  int numChannels() override { return reader()->numChannels(); }
  int numFaces() override { return reader()->numFaces(); }
  bool hasEdits() override { return reader()->hasEdits(); }
  bool hasMipMaps() override { return reader()->hasMipMaps(); }
  PtexMetaData* getMetaData() override { return reader()->getMetaData(); }
  const Ptex::FaceInfo& getFaceInfo(int faceid) override { return reader()->getFaceInfo(faceid); }
  // Face data is read within a read section (ReadSection.h), so that faces
  // evicted meanwhile are not freed under the reading call.
  void getData(int faceid, void* buffer, int stride) override {
    ReadSection::Scope reading;
    reader()->getData(faceid, buffer, stride);
  }
  void getData(int faceid, void* buffer, int stride, Ptex::Res res) override {
    ReadSection::Scope reading;
    reader()->getData(faceid, buffer, stride, res);
  }
  PtexFaceData* getData(int faceid) override { return handOut(faceid, 0); }
  PtexFaceData* getData(int faceid, Ptex::Res res) override { return handOut(faceid, &res); }
  void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels) override {
    ReadSection::Scope reading;
    reader()->getPixel(faceid, u, v, result, firstchan, nchannels);
  }
  void getPixel(int faceid, int u, int v, float* result, int firstchan, int nchannels,
                Ptex::Res res) override {
    ReadSection::Scope reading;
    reader()->getPixel(faceid, u, v, result, firstchan, nchannels, res);
  }

 private:
  PtexReader* reader() {
    PtexReader* r = reader_.load(std::memory_order_acquire);
    return r ? r : reopenForAccess();
  }
  PtexReader* reopenForAccess();
  // getData(faceid[, *res]). A caller outside any read section keeps the object
  // beyond the call: the reader then keeps its faces until pruned whole.
  PtexFaceData* handOut(int faceid, const Ptex::Res* res);
  // The rest of acquireForGet, with the reference taken: opens the file if `r` is
  // null, reopens a closed handle, and gives the reference back if either fails or
  // the reader failed earlier.
  PtexTexture* finishAcquire(PtexReader* r, Ptex::String& error);
  // Creates and opens a new reader; needs openMutex_. Errors go to `error` if given,
  // else to the error handler.
  PtexReader* openReader(Ptex::String* error);
  void freeRetired();
  // Frees evicted blocks, all of them or those whose grace has passed; needs openMutex_.
  void freeEvicted(bool all);

  // ReaderEvents
  void fileOpening() override;
  void fileOpened() override;
  void fileClosed() override;
  void fileAccessed() override;
  void blockRead() override;
  void reportError(const char* message) override;

  PtexCacheImpl& cache_;
  const std::string key_;
  const uint32_t hash_;
  std::atomic<PtexReader*> reader_{0};  // null: not open (new or purged)
  std::atomic<bool> purgePending_{false};
  Mutex openMutex_;                   // opening, and detaching/deleting the reader
  std::vector<PtexReader*> retired_;  // readers purged while the purging caller held them
  // Face memory taken out of the reader while the texture was in use, waiting
  // for the reads that might still use it; under openMutex_.
  struct EvictedBlocks {
    std::vector<void*> blocks;
    ReadSection::Grace grace;
  };
  std::vector<std::unique_ptr<EvictedBlocks>> evicted_;
  ShardedRefCount refs_;

 public:
  // Written once per accounting round; kept off the lines every get and
  // every virtual call read (key, hash, reader, vtable pointers).
  alignas(64) ListLink activeLink;
  ListLink filesLink;
  int64_t drainAfter = 0;    // steady-clock ns before which no pruning drains holders
  int64_t drainBackoff = 0;  // the wait after the last failed drain, 0 after a success
  std::atomic<uint32_t> batchRound{~0u};
  std::atomic<bool> touched{false};
  CachedTexture* touchedNext = 0;
};

PTEX_NAMESPACE_END
