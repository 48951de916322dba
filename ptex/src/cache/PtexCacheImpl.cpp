#include "PtexCacheImpl.h"

#include "reader/DefaultInputHandler.h"
#include "util/ProcessSerial.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

PTEX_NAMESPACE_BEGIN

namespace {

// The texture the calling thread got last, and the serial of its cache. A
// renderer asks for the same path sample after sample; comparing the path with
// that texture's key skips measuring and hashing it and probing the table.
// Textures live as long as their cache, and the serial, read from the live
// cache asked, keeps one of a cache since destroyed (another cache may now sit
// at its address) from being found.
struct LastGot {
  uint64_t cacheSerial;
  CachedTexture* texture;
};
PTEX_FAST_TLS thread_local LastGot tLastGot;

// How the system writes path lists and absolute paths, and whether a path
// names anything. Windows lists paths with ';', since ':' follows a drive letter.
#if defined(_WIN32)
constexpr char kSearchPathSeparator = ';';

bool isAbsolutePath(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  const char drive = path[0];
  return path.size() >= 2 && path[1] == ':' &&
         ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
}

bool pathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
#else
constexpr char kSearchPathSeparator = ':';

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool pathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
#endif

}  // namespace

PtexCache* PtexCache::create(int maxFiles, size_t maxMem, bool premultiply,
                             PtexInputHandler* inputHandler, PtexErrorHandler* errorHandler) {
  return new PtexCacheImpl(maxFiles <= 0 ? 100 : maxFiles, maxMem, premultiply, inputHandler,
                           errorHandler);
}

PtexCacheImpl::PtexCacheImpl(int maxFiles, size_t maxMem, bool premultiply,
                             PtexInputHandler* inputHandler, PtexErrorHandler* errorHandler)
    : maxFiles_(maxFiles),
      maxMem_(maxMem),
      premultiply_(premultiply),
      io_(inputHandler),
      errorHandler_(errorHandler),
      serial_(nextProcessSerial()),
      blockPool_(std::min<size_t>(maxMem / FaceArena::kBlockBytes, size_t(1) << 16)) {
  for (auto& slot : batch_) slot.store(0, std::memory_order_relaxed);
  pending_.reserve(kBatchSize * 2);
  textureMem_.limit = int64_t(std::min<uint64_t>(maxMem, uint64_t(INT64_MAX)));
}

PtexCacheImpl::~PtexCacheImpl() {
  ReadSection::stopThrottling(this);
  // Every texture goes, referenced or not.
  std::vector<CachedTexture*> all;
  table_.forEach([&](CachedTexture* t) { all.push_back(t); });
  for (CachedTexture* t : all) delete t;
}

// ---------------------------------------------------------------------------------------------
// Search path

void PtexCacheImpl::setSearchPath(const char* path) {
  AutoMutex lock(searchMutex_);
  searchPath_ = path ? path : "";
  searchDirs_.clear();
  size_t start = 0;
  while (start <= searchPath_.size()) {
    size_t end = searchPath_.find(kSearchPathSeparator, start);
    if (end == std::string::npos) end = searchPath_.size();
    if (end > start) searchDirs_.push_back(searchPath_.substr(start, end - start));
    start = end + 1;
  }
}

const char* PtexCacheImpl::getSearchPath() {
  AutoMutex lock(searchMutex_);
  return searchPath_.c_str();
}

bool PtexCacheImpl::resolvePath(const std::string& key, std::string& resolved) {
  resolved = key;
  // With an input handler, paths mean whatever the handler makes of them.
  if (io_ || isAbsolutePath(key)) return true;
  std::vector<std::string> dirs;
  {
    AutoMutex lock(searchMutex_);
    dirs = searchDirs_;
  }
  if (dirs.empty()) return true;
  for (const std::string& dir : dirs) {
    std::string candidate = dir + "/" + key;
    if (pathExists(candidate)) {
      resolved = candidate;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Textures

ReaderSetup PtexCacheImpl::readerSetup() {
  ReaderSetup setup;
  setup.io = io_ ? io_ : &defaultInputHandler();
  setup.premultiply = premultiply_;
  setup.memory = &textureMem_;
  setup.blocks = &blockPool_;
  return setup;
}

PtexTexture* PtexCacheImpl::get(const char* path, Ptex::String& error) {
  if (!path) path = "";
  LastGot& last = tLastGot;
  CachedTexture* texture = last.texture;
  if (last.cacheSerial != serial_ || std::strcmp(texture->keyData(), path) != 0) {
    const size_t length = strlen(path);
    const uint32_t hash = hashPath(path, length);
    texture = table_.find(path, length, hash);
    if (!texture) texture = insert(path, length, hash);
    last = {serial_, texture};
  }
  if (texture->purgePending()) texture->tryPurge(false);
  return texture->acquireForGet(error);
}

CachedTexture* PtexCacheImpl::insert(const char* path, size_t length, uint32_t hash) {
  return table_.findOrInsert(path, length, hash,
                             [&] { return new CachedTexture(*this, path, length, hash); });
}

void PtexCacheImpl::purge(PtexTexture* texture) {
  CachedTexture* t = dynamic_cast<CachedTexture*>(texture);
  if (!t || table_.find(t->keyData(), t->keyLength(), t->keyHash()) != t) return;
  // The caller's own reference must not keep the texture busy.
  t->dropReference();
  t->tryPurge(true);
  t->restoreReference();
}

void PtexCacheImpl::purge(const char* path) {
  if (!path) return;
  const size_t length = strlen(path);
  if (CachedTexture* t = table_.find(path, length, hashPath(path, length))) t->tryPurge(false);
}

void PtexCacheImpl::purgeAll() {
  table_.forEach([](CachedTexture* t) { t->tryPurge(false); });
}

void PtexCacheImpl::reportError(const char* message) {
  if (errorHandler_)
    errorHandler_->reportError(message);
  else
    fputs(message, stderr);
}

// ---------------------------------------------------------------------------------------------
// Accounting

void PtexCacheImpl::processIfDue() {
  if (accountingDue()) tryProcess();
}

bool PtexCacheImpl::accountingDue() const {
  // Over a limit: every attempt, so that the limit holds however fast textures
  // are read. Otherwise a round only refreshes the least-recently-used order,
  // and each round takes the lines every release reads (the round number, the
  // textures' round marks) from every core: at most one per interval.
  if (maxMem_ && uint64_t(textureMem_.bytes.load(std::memory_order_relaxed)) > maxMem_) return true;
  if (filesOpen_.load(std::memory_order_relaxed) > maxFiles_) return true;
  return steadyNanoseconds() >= nextRound_.load(std::memory_order_relaxed);
}

int64_t PtexCacheImpl::steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void PtexCacheImpl::addToBatch(CachedTexture* texture) {
  for (;;) {
    const int index = batchCount_.fetch_add(1, std::memory_order_acq_rel);
    if (index < kBatchSize) {
      batch_[index].store(texture, std::memory_order_release);
      if (index == kBatchSize - 1) {
        drainBatch(kBatchSize);
        tryProcess();
      }
      return;
    }
    // Full and being emptied by the thread that filled it.
    while (batchCount_.load(std::memory_order_acquire) >= kBatchSize) std::this_thread::yield();
  }
}

void PtexCacheImpl::drainBatch(int count) {
  CachedTexture* entries[kBatchSize];
  for (int i = 0; i < count; i++) {
    CachedTexture* t;
    // A thread that claimed slot i may not have stored into it yet.
    while (!(t = batch_[i].load(std::memory_order_acquire))) std::this_thread::yield();
    entries[i] = t;
    batch_[i].store(0, std::memory_order_relaxed);
  }
  round_.fetch_add(1, std::memory_order_relaxed);
  batchCount_.store(0, std::memory_order_release);
  AutoSpin lock(pendingLock_);
  pending_.insert(pending_.end(), entries, entries + count);
}

void PtexCacheImpl::tryProcess() {
  if (!accountingMutex_.trylock()) {
    // Another thread is accounting: normally pass by. Far over the memory limit,
    // wait for it instead, so that an accountant that lost its core cannot leave
    // the cache growing while every releasing thread passes by.
    if (!maxMem_ || !lockAccountingWhileOver(int64_t(maxMem_))) return;
  }
  runRound();
  accountingMutex_.unlock();
}

bool PtexCacheImpl::lockAccountingWhileOver(int64_t over) {
  // Rounds are short, but many threads over the limit may wait at once: they
  // sleep between tries rather than spin on the scheduler (spinning, they took
  // the cores from the round on a busy machine, and memory ran on meanwhile),
  // and go on as soon as the round running brought the memory back.
  while (!accountingMutex_.trylock()) {
    if (draining_.load(std::memory_order_acquire) || overLimitBy() <= over) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  return true;
}

void PtexCacheImpl::overLimit() {
  // The thread that loaded past the limit waits for a round, its own or the one
  // running, so memory cannot run up while rounds are due elsewhere; not while
  // the round running waits for a texture's holders, which may include it.
  if (!lockAccountingWhileOver(0)) return;
  if (overLimitBy() > 0) runRound();
  accountingMutex_.unlock();
}

void PtexCacheImpl::runRound() {
  nextRound_.store(steadyNanoseconds() + kRoundInterval, std::memory_order_relaxed);
  // Claim a partly filled batch as well, so few textures still get accounted.
  const int count = batchCount_.exchange(kBatchSize, std::memory_order_acq_rel);
  if (count < kBatchSize) {
    if (count > 0)
      drainBatch(count);
    else
      batchCount_.store(0, std::memory_order_release);
  }
  process();
}

namespace {

void unlink(CachedTexture*& head, CachedTexture*& tail, CachedTexture* t,
            CachedTexture::ListLink CachedTexture::*link) {
  CachedTexture::ListLink& l = t->*link;
  if (!l.linked) return;
  (l.prev ? (l.prev->*link).next : head) = l.next;
  (l.next ? (l.next->*link).prev : tail) = l.prev;
  l.prev = l.next = 0;
  l.linked = false;
}

void moveToBack(CachedTexture*& head, CachedTexture*& tail, CachedTexture* t,
                CachedTexture::ListLink CachedTexture::*link) {
  unlink(head, tail, t, link);
  CachedTexture::ListLink& l = t->*link;
  l.prev = tail;
  l.next = 0;
  l.linked = true;
  (tail ? (tail->*link).next : head) = t;
  tail = t;
}

}  // namespace

void PtexCacheImpl::process() {
  std::vector<CachedTexture*> entries;
  {
    AutoSpin lock(pendingLock_);
    entries.swap(pending_);
  }
  if (maxMem_)
    for (CachedTexture* e : entries)
      moveToBack(activeHead_, activeTail_, e, &CachedTexture::activeLink);
  enforceMemoryLimit();
  enforceFileLimit(maxFiles_);
  int64_t mem = memUsed();
  int64_t peak = peakMem_.load(std::memory_order_relaxed);
  if (mem > peak) peakMem_.store(mem, std::memory_order_relaxed);
}

void PtexCacheImpl::enforceMemoryLimit() {
  if (!maxMem_) return;
  // Least recently released first; each leaves the list until its next release.
  // Textures nobody holds go first; then, if still over, those in use.
  // Memory evicted but not yet freed is counted, but evicting or pruning more
  // for it would only take what is still read.
  if (!reclaimEvicted() && throttling_) {
    throttling_ = false;
    ReadSection::stopThrottling(this);
  }
  std::vector<CachedTexture*> inUse;
  while (activeHead_ && overLimitBy() > 0) {
    CachedTexture* t = activeHead_;
    unlink(activeHead_, activeTail_, t, &CachedTexture::activeLink);
    if (!t->tryPrune()) inUse.push_back(t);
  }
  // Textures in use give up their least recently read faces, a little more than
  // needed so that the next rounds need not evict again at once; those that
  // cannot are pruned whole, waiting for their holders.
  const int64_t slack = int64_t(maxMem_ / 16);
  for (CachedTexture* t : inUse) {
    const int64_t need = overLimitBy();
    if (need <= 0) break;
    const int64_t taken = t->evictFaces(need + slack);
    if (taken > 0) {
      if (std::find(withEvicted_.begin(), withEvicted_.end(), t) == withEvicted_.end())
        withEvicted_.push_back(t);
    } else if (taken < 0) {
      pruneInUse(t);
    }
  }
  if (!throttling_ && textureMem_.waiting.load(std::memory_order_relaxed) > throttleBytes()) {
    throttling_ = true;
    ReadSection::startThrottling(this);
  }
}

bool PtexCacheImpl::reclaimEvicted() {
  size_t kept = 0;
  for (CachedTexture* t : withEvicted_)
    if (t->reclaimEvicted()) withEvicted_[kept++] = t;
  withEvicted_.resize(kept);
  return textureMem_.waiting.load(std::memory_order_relaxed) > throttleBytes();
}

bool PtexCacheImpl::reclaimWaiting() {
  if (!accountingMutex_.trylock()) return true;
  throttling_ = reclaimEvicted();
  const bool throttling = throttling_;
  accountingMutex_.unlock();
  return throttling;
}

void PtexCacheImpl::pruneInUse(CachedTexture* t) {
  // A thread in the middle of a read (over the limit) may hold the texture: the
  // next release tries.
  const bool heldHere = t->mayBeHeldHere();
  pruneWanted_.store(heldHere, std::memory_order_relaxed);
  if (heldHere || steadyNanoseconds() < t->drainAfter) return;
  // Far over the limit (twice it), holders that do not let go in time have most
  // likely lost their cores on a busy machine: wait longer for them, and try again
  // soon, rather than let memory run on through a long pause.
  const bool farOver = overLimitBy() > int64_t(maxMem_);
  draining_.store(true, std::memory_order_release);
  const bool pruned = t->tryPrune(true, farOver ? kFarOverDrainPatience : kDrainPatience);
  draining_.store(false, std::memory_order_release);
  if (pruned) {
    t->drainBackoff = 0;
    t->drainAfter = 0;
  } else {
    t->drainBackoff =
        farOver ? kDrainPatience
                : std::min(kLongestDrainBackoff, std::max(kDrainPatience, 2 * t->drainBackoff));
    t->drainAfter = steadyNanoseconds() + t->drainBackoff;
  }
}

void PtexCacheImpl::enforceFileLimit(int64_t limit) {
  AutoMutex lock(filesMutex_);
  // Textures that opened or read since the last time become the most recent users
  // of files, the last of them last (the stack holds them latest first).
  CachedTexture* touched = touchedHead_.exchange(0, std::memory_order_acq_rel);
  CachedTexture* oldestFirst = 0;
  while (touched) {
    CachedTexture* next = touched->touchedNext;
    touched->touchedNext = oldestFirst;
    oldestFirst = touched;
    touched = next;
  }
  while (oldestFirst) {
    CachedTexture* next = oldestFirst->touchedNext;
    oldestFirst->touched.store(false, std::memory_order_release);
    moveToBack(filesHead_, filesTail_, oldestFirst, &CachedTexture::filesLink);
    oldestFirst = next;
  }
  // Textures in use keep their files and their place; the rest leave the list
  // once their handle is closed.
  CachedTexture* t = filesHead_;
  while (t && filesOpen_.load(std::memory_order_relaxed) > limit) {
    CachedTexture* next = t->filesLink.next;
    if (t->tryCloseFile() != CachedTexture::FileClose::inUse)
      unlink(filesHead_, filesTail_, t, &CachedTexture::filesLink);
    t = next;
  }
}

void PtexCacheImpl::makeRoomForFile() {
  if (filesOpen_.load(std::memory_order_relaxed) >= maxFiles_) enforceFileLimit(maxFiles_ - 1);
}

void PtexCacheImpl::noteFileOpened(CachedTexture* texture) {
  int64_t open = filesOpen_.fetch_add(1, std::memory_order_relaxed) + 1;
  int64_t peak = peakFilesOpen_.load(std::memory_order_relaxed);
  while (open > peak &&
         !peakFilesOpen_.compare_exchange_weak(peak, open, std::memory_order_relaxed)) {}
  opens_.fetch_add(1, std::memory_order_relaxed);
  noteTouched(texture);
  // Threads that made room at the same time may each have opened one.
  if (open > maxFiles_) enforceFileLimit(maxFiles_);
}

void PtexCacheImpl::noteTouched(CachedTexture* texture) {
  if (texture->touched.load(std::memory_order_relaxed) ||
      texture->touched.exchange(true, std::memory_order_acq_rel))
    return;
  CachedTexture* head = touchedHead_.load(std::memory_order_relaxed);
  do {
    texture->touchedNext = head;
  } while (!touchedHead_.compare_exchange_weak(head, texture, std::memory_order_release,
                                               std::memory_order_relaxed));
}

int64_t PtexCacheImpl::memUsed() const {
  return int64_t(sizeof(*this)) + int64_t(table_.memSize()) +
         textureMem_.bytes.load(std::memory_order_relaxed);
}

void PtexCacheImpl::getStats(Stats& stats) {
  const int64_t mem = memUsed();
  int64_t peak = peakMem_.load(std::memory_order_relaxed);
  while (mem > peak && !peakMem_.compare_exchange_weak(peak, mem, std::memory_order_relaxed)) {}
  const int64_t accessed = int64_t(table_.size());
  const int64_t reopens = opens_.load(std::memory_order_relaxed) - accessed;
  stats.memUsed = uint64_t(mem);
  stats.peakMemUsed = uint64_t(std::max(peak, mem));
  stats.filesOpen = uint64_t(std::max<int64_t>(0, filesOpen_.load(std::memory_order_relaxed)));
  stats.peakFilesOpen = uint64_t(peakFilesOpen_.load(std::memory_order_relaxed));
  stats.filesAccessed = uint64_t(accessed);
  stats.fileReopens = uint64_t(std::max<int64_t>(0, reopens));
  stats.blockReads = blockReads_.load(std::memory_order_relaxed);
}

PTEX_NAMESPACE_END
