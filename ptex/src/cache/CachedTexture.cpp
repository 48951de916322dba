/*
 * Opens a texture's reader on demand and takes its faces, memory or file handle away again when
 * the cache asks. A get takes its reference first and reaches finishAcquire only when the reader
 * is missing or not ready; accounting rounds come in through evictFaces, reclaimEvicted, tryPrune
 * and tryCloseFile. Exclusive use of refs_ keeps holders out, while openMutex_ guards opening and
 * detaching the reader as well as retired_ and evicted_; code that needs both takes refs_ first.
 * File events from the reader are passed on to the cache.
 */
#include "CachedTexture.h"

#include "PtexCacheImpl.h"

PTEX_NAMESPACE_BEGIN

CachedTexture::CachedTexture(PtexCacheImpl& cache, const char* key, size_t length, uint32_t hash)
    : cache_(cache), key_(key, length), hash_(hash) {}

CachedTexture::~CachedTexture() {
  delete reader_.load(std::memory_order_relaxed);
  freeRetired();
  // Frees without waiting for any grace, so no thread may still be reading when the cache deletes
  // its textures.
  freeEvicted(true);
}

int64_t CachedTexture::evictFaces(int64_t bytes) {
  if (!openMutex_.trylock()) return 0;
  PtexReader* r = reader_.load(std::memory_order_acquire);
  int64_t taken = 0;
  // A purged texture has nothing to evict and yields -1, which sends the cache on to pruneInUse;
  // if blocks do come out, their byte count replaces the -1.
  bool stuck = !r;
  std::vector<void*> blocks;
  if (r) blocks = r->evictBlocks(bytes, stuck);
  if (stuck) taken = -1;
  if (!blocks.empty()) {
    // Out of the tables before the grace is taken, as the grace requires.
    taken = int64_t(blocks.size() * FaceArena::kBlockBytes);
    std::unique_ptr<EvictedBlocks> batch(
        new EvictedBlocks{std::move(blocks), ReadSection::Grace()});
    evicted_.push_back(std::move(batch));
    cache_.noteEvicted(taken);
  }
  openMutex_.unlock();
  return taken;
}

bool CachedTexture::reclaimEvicted() {
  // Busy counts as still waiting, so the cache keeps the texture on its list and asks again next
  // round.
  if (!openMutex_.trylock()) return true;
  freeEvicted(false);
  const bool waiting = !evicted_.empty();
  openMutex_.unlock();
  return waiting;
}

void CachedTexture::freeEvicted(bool all) {
  size_t kept = 0;
  for (size_t i = 0; i < evicted_.size(); i++) {
    std::unique_ptr<EvictedBlocks>& batch = evicted_[i];
    if (all || batch->grace.passed()) {
      // Must equal the amount evictFaces passed to noteEvicted for this batch, or the count of
      // waiting memory drifts.
      const int64_t bytes = int64_t(batch->blocks.size() * FaceArena::kBlockBytes);
      FaceArena::releaseBlocks(batch->blocks, cache_.blockPool());
      cache_.noteEvictedFreed(bytes);
      batch.reset();
    } else {
      // Closes the gaps in place: if only the second of three batches must wait, it moves to slot
      // 0, kept becomes 1 and the resize drops the two emptied slots.
      evicted_[kept++] = std::move(batch);
    }
  }
  evicted_.resize(kept);
}

void CachedTexture::freeRetired() {
  for (PtexReader* r : retired_) delete r;
  retired_.clear();
}

PtexTexture* CachedTexture::finishAcquire(PtexReader* r, Ptex::String& error) {
  if (!r) {
    {
      AutoMutex lock(openMutex_);
      // Looks again under the lock, since another thread may have opened the reader meanwhile;
      // error is then left unfilled by this call.
      r = reader_.load(std::memory_order_acquire);
      if (!r) r = openReader(&error);
    }
    // What opening took counts against the limit like any read.
    cache_.settleMemory();
  }
  // A failure found earlier was reported by the call that found it.
  if (!r->ok() || (!r->readyForGet() && !r->reopenHandle(error))) {
    refs_.release();
    return 0;
  }
  return this;
}

PtexReader* CachedTexture::reopenForAccess() {
  AutoMutex lock(openMutex_);
  PtexReader* r = reader_.load(std::memory_order_acquire);
  return r ? r : openReader(0);
}

PtexFaceData* CachedTexture::handOut(int faceid, const Ptex::Res* res) {
  // Has to be asked before the scope below opens a read section of its own.
  const bool kept = !ReadSection::inside();
  ReadSection::Scope reading;
  PtexReader* r = reader();
  if (kept) r->keepLoadedFaces();
  return res ? r->getData(faceid, *res) : r->getData(faceid);
}

PtexReader* CachedTexture::openReader(Ptex::String* error) {
  ReaderSetup setup = cache_.readerSetup();
  setup.events = this;
  PtexReader* reader = new PtexReader(setup);
  Ptex::String problem;
  std::string resolved;
  bool opened = false;
  if (cache_.resolvePath(key_, resolved)) {
    opened = reader->open(resolved.c_str(), problem);
  } else {
    // Lets path() answer with the key even though no file was found.
    reader->setPath(key_);
    problem = "Can't find ptex file: " + key_;
  }
  if (!opened) {
    if (error) {
      *error = problem;
    } else {
      std::string message = std::string(problem.c_str()) + "\n";
      cache_.reportError(message.c_str());
    }
  }
  // A failed reader stays in place: later gets return null at once until a purge.
  reader_.store(reader, std::memory_order_release);
  return reader;
}

bool CachedTexture::tryPurge(bool callerKeepsPointer) {
  if (!refs_.tryExclusive()) {
    purgePending_.store(true, std::memory_order_relaxed);
    return false;
  }
  purgePending_.store(false, std::memory_order_relaxed);
  {
    AutoMutex lock(openMutex_);
    PtexReader* r = reader_.exchange(0, std::memory_order_acq_rel);
    if (callerKeepsPointer) {
      // The purging caller may still read through data it got earlier.
      if (r) {
        r->closeFile();
        retired_.push_back(r);
      }
    } else {
      delete r;
      freeRetired();
    }
    freeEvicted(true);
  }
  refs_.endExclusive();
  return true;
}

bool CachedTexture::tryPrune(bool drainHolders, int64_t patienceNs) {
  if (!refs_.tryExclusive() && !(drainHolders && refs_.drainExclusive(patienceNs))) return false;
  DetachedDataPtr detached;
  {
    AutoMutex lock(openMutex_);
    if (PtexReader* r = reader_.load(std::memory_order_acquire)) detached = r->detachLoaded();
    freeRetired();
    // Exclusive use means no holder is reading, so the graces need not have passed.
    freeEvicted(true);
  }
  refs_.endExclusive();
  // Out of the tables while nobody held the texture: no holder can reach it now,
  // and the texture's users need not wait for the freeing.
  detached.reset();
  return true;
}

CachedTexture::FileClose CachedTexture::tryCloseFile() {
  // A holder may read at any moment: its file stays open.
  if (!refs_.tryExclusive()) return FileClose::inUse;
  FileClose result = FileClose::inUse;
  // Only tries the lock: the cache calls this under its filesMutex_, while a thread opening a
  // reader holds openMutex_ and may need filesMutex_ to make room, so waiting here could deadlock.
  if (openMutex_.trylock()) {
    PtexReader* r = reader_.load(std::memory_order_acquire);
    result = r && r->closeFileIfIdle() ? FileClose::closed : FileClose::notOpen;
    openMutex_.unlock();
  }
  refs_.endExclusive();
  return result;
}

void CachedTexture::release() {
  // The reference goes first, so that accounting set off by the next call can find the texture
  // idle.
  refs_.release();
  cache_.noteReleased(this);
}

void CachedTexture::fileOpening() { cache_.makeRoomForFile(); }

void CachedTexture::fileOpened() { cache_.noteFileOpened(this); }

void CachedTexture::fileClosed() { cache_.noteFileClosed(); }

void CachedTexture::fileAccessed() { cache_.noteTouched(this); }

void CachedTexture::blockRead() { cache_.noteBlockRead(); }

void CachedTexture::reportError(const char* message) { cache_.reportError(message); }

PTEX_NAMESPACE_END
