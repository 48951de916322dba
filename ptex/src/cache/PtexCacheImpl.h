#pragma once

// The texture cache.
//
// get() is lock-free for a path already in the table: hash, probe (or, for the path
// the thread got last from this cache, compare it with that texture's key), take a
// reference (a per-thread shard of the texture's count, see ShardedRefCount), check
// the texture is open with its file handle. release() drops the reference and, at
// most once per accounting round, puts the texture in the round's batch of recently
// used textures. Accounting rounds (LRU order, limits) run on batches, by whichever
// thread fills one or by any thread every so many releases (within the limits, at
// most one round a millisecond), under a mutex that those threads only try.
//
// The limits are also held where they are passed, off the sample path: a thread
// whose read takes the data past the memory limit runs a round (waiting for the
// mutex) before it goes on, and a thread about to open a file beyond the file limit
// first closes the least recently used handle nobody holds. A texture in use keeps
// its file: a holder may be reading it. So nothing it reads needs a file reopened,
// and a get that finds the handle closed reopens it, failing with an error text
// when it cannot.
//
// A texture in use gives up memory too when the data is over the memory limit: on
// many threads someone nearly always holds a texture. Its least recently read blocks
// of face memory leave the reader's tables while holders go on reading, and are
// freed once every read section (ReadSection.h) that might have found them has ended;
// until then they stay counted, but no more is evicted for them. While more than
// half the limit waits so (a reader paused mid-lookup holds it up), new read sections
// wait at their start for it to be freed, so that memory cannot run on meanwhile. A texture that
// cannot give up faces (small, or whose face data a caller keeps) is pruned whole:
// each hold is short (a shading sample), so the round closes the texture's gate,
// waits briefly for the holds in flight to end (ShardedRefCount::drainExclusive),
// takes the loaded data out of the reader's tables and opens the gate again before
// freeing it. A texture whose holders do not let go in time is tried again later,
// less often after each failure.
//
// Purging and pruning need exclusive use of a texture (no references). Purge detaches
// the texture's reader and frees it; the texture object itself stays in the table, so
// references that outlive a purge (and filters holding the pointer) remain valid and the
// next access reopens the file.

#include "CachedTexture.h"
#include "TextureTable.h"
#include "util/FastThreadLocal.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

PTEX_NAMESPACE_BEGIN

class PtexCacheImpl final : public PtexCache, private ReadSection::Reclaimer {
 public:
  PtexCacheImpl(int maxFiles, size_t maxMem, bool premultiply, PtexInputHandler* inputHandler,
                PtexErrorHandler* errorHandler);
  ~PtexCacheImpl() override;

  void release() override { delete this; }
  void setSearchPath(const char* path) override;
  const char* getSearchPath() override;
  PtexTexture* get(const char* path, Ptex::String& error) override;
  void purge(PtexTexture* texture) override;
  void purge(const char* path) override;
  void purgeAll() override;
  void getStats(Stats& stats) override;

  // For the textures.
  ReaderSetup readerSetup();
  // Where the file for `key` is: the key itself, or found on the search path.
  bool resolvePath(const std::string& key, std::string& resolved);
  // Every release comes here: inline, the rare work out of line.
  void noteReleased(CachedTexture* texture) {
    const uint32_t round = round_.load(std::memory_order_relaxed);
    if (texture->batchRound.load(std::memory_order_relaxed) != round) {
      texture->batchRound.store(round, std::memory_order_relaxed);
      addToBatch(texture);
    }
    if (++releasesOnThisThread() % kProcessEvery == 0 ||
        pruneWanted_.load(std::memory_order_relaxed))
      processIfDue();
  }
  // After a texture took memory, with no lock held: frees what nobody holds while
  // over the memory limit.
  void settleMemory() { textureMem_.settle(); }
  // Before a texture opens a file: closes handles nobody holds while the file
  // limit leaves no room for one more.
  void makeRoomForFile();
  void noteFileOpened(CachedTexture* texture);
  void noteFileClosed() { filesOpen_.fetch_sub(1, std::memory_order_relaxed); }
  void noteTouched(CachedTexture* texture);
  void noteBlockRead() { blockReads_.fetch_add(1, std::memory_order_relaxed); }
  BlockPool* blockPool() { return &blockPool_; }
  // Memory of evicted faces: counted until freed, and apart so that a round does
  // not evict again for memory that is only waiting to be freed.
  void noteEvicted(int64_t bytes) {
    textureMem_.waiting.fetch_add(bytes, std::memory_order_relaxed);
  }
  void noteEvictedFreed(int64_t bytes) {
    textureMem_.waiting.fetch_sub(bytes, std::memory_order_relaxed);
    textureMem_.bytes.fetch_sub(bytes, std::memory_order_relaxed);
  }
  void reportError(const char* message);

 private:
  static constexpr int kBatchSize = 50;
  static constexpr unsigned kProcessEvery =
      1024;  // releases per thread between accounting attempts
  static constexpr int64_t kRoundInterval = 1000000;  // ns between rounds while within the limits
  // How long a round waits for a texture's holders to let go, and the most it then
  // waits before trying that texture again.
  static constexpr int64_t kDrainPatience = 2000000;
  static constexpr int64_t kFarOverDrainPatience = 20000000;
  static constexpr int64_t kLongestDrainBackoff = 100000000;

  // Releases by the calling thread, over all caches.
  static unsigned& releasesOnThisThread() {
    PTEX_FAST_TLS static thread_local unsigned releases = 0;
    return releases;
  }
  // Called every kProcessEvery releases of a thread: runs the accounting if it is due.
  void processIfDue();
  // Inserts a texture for a path not found in the table (or returns the one a
  // concurrent get inserted).
  CachedTexture* insert(const char* path, size_t length, uint32_t hash);
  void addToBatch(CachedTexture* texture);
  // Takes the batch's entries (up to `count` already claimed) and empties it.
  void drainBatch(int count);
  // Whether a release should attempt the accounting now.
  bool accountingDue() const;
  static int64_t steadyNanoseconds();
  // Runs the accounting if no other thread is doing it.
  void tryProcess();
  // A round, with the accounting mutex held.
  void runRound();
  void process();
  void enforceMemoryLimit();
  // Prunes a texture in use, unless it failed to drain lately.
  void pruneInUse(CachedTexture* t);
  // Frees the evicted memory whose grace has passed; true while more than
  // throttleBytes() still waits. Needs the accounting mutex.
  bool reclaimEvicted();
  // Evicted memory waiting to be freed beyond which the cache throttles new read
  // sections (ReadSection.h).
  int64_t throttleBytes() const {
    return std::max<int64_t>(int64_t(maxMem_ / 2), 2 * int64_t(FaceArena::kBlockBytes));
  }
  // ReadSection::Reclaimer
  bool reclaimWaiting() override;
  // Takes the accounting mutex, waiting for it while the data is more than
  // `over` past the limit: false once it is not, or while the round running
  // waits for holders to let go (the caller may be one).
  bool lockAccountingWhileOver(int64_t over);
  // Closes least recently used handles nobody holds until at most `limit` files are
  // open; takes the files mutex.
  void enforceFileLimit(int64_t limit);
  int64_t memUsed() const;
  // memUsed past the limit, less what waits to be freed.
  int64_t overLimitBy() const {
    return memUsed() - textureMem_.waiting.load(std::memory_order_relaxed) - int64_t(maxMem_);
  }
  // Run by a thread whose read took the textures' data past the limit.
  void overLimit();

  // What the readers count their bytes into.
  class TextureMemory final : public MemoryBudget {
   public:
    explicit TextureMemory(PtexCacheImpl& cache) : cache_(cache) {}

   private:
    void overLimit() override { cache_.overLimit(); }
    PtexCacheImpl& cache_;
  };

  const int maxFiles_;
  const size_t maxMem_;
  const bool premultiply_;
  PtexInputHandler* const io_;
  PtexErrorHandler* const errorHandler_;
  // Unique among the caches this process makes, never 0 (see get).
  const uint64_t serial_;

  TextureTable<CachedTexture> table_;
  // Face memory of pruned textures, for the faces loaded next; at most the memory limit.
  BlockPool blockPool_;

  Mutex searchMutex_;
  std::string searchPath_;
  std::vector<std::string> searchDirs_;

  // Written as textures load and free data, away from what every get reads.
  TextureMemory textureMem_{*this};
  std::atomic<int64_t> filesOpen_{0};
  std::atomic<int64_t> peakFilesOpen_{0};
  std::atomic<int64_t> opens_{0};
  std::atomic<uint64_t> blockReads_{0};
  std::atomic<int64_t> peakMem_{0};

  // Recently released textures of the current round. Every release reads the
  // round number; it lives apart from the counters that reading data moves.
  alignas(64) std::atomic<uint32_t> round_{0};
  // A round over the limit left a texture in use unpruned, as the thread that ran
  // it may have held it: the next release runs a round, not the 1024th.
  std::atomic<bool> pruneWanted_{false};
  std::atomic<int64_t> nextRound_{0};  // steady-clock ns before which no round is due
  alignas(64) std::atomic<int> batchCount_{0};
  std::atomic<CachedTexture*> batch_[kBatchSize];
  SpinLock pendingLock_;
  std::vector<CachedTexture*> pending_;         // drained batches not yet processed
  std::atomic<CachedTexture*> touchedHead_{0};  // textures that did I/O since the last round

  // Accounting: LRU lists of textures, least recent first. Releasing threads only
  // try it; threads over the memory limit wait for it.
  Mutex accountingMutex_;
  std::atomic<bool> draining_{false};  // the round waits for a texture's holders
  CachedTexture* activeHead_ = 0;
  CachedTexture* activeTail_ = 0;
  std::vector<CachedTexture*> withEvicted_;  // textures whose evicted memory waits
  bool throttling_ = false;                  // under the accounting mutex
  // The textures with open files, least recently used first. Taken after the
  // accounting mutex, never before it.
  Mutex filesMutex_;
  CachedTexture* filesHead_ = 0;
  CachedTexture* filesTail_ = 0;
};

PTEX_NAMESPACE_END
