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

bool isAbsolutePath(const std::string& path)
{
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    const char drive = path[0];
    return path.size() >= 2 && path[1] == ':' && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
}

bool pathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
#else
constexpr char kSearchPathSeparator = ':';

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
#endif

} // namespace

PtexCache* PtexCache::create(int maxFiles, size_t maxMem, bool premultiply, PtexInputHandler* inputHandler,
                             PtexErrorHandler* errorHandler)
{
    return new PtexCacheImpl(maxFiles <= 0 ? 100 : maxFiles, maxMem, premultiply, inputHandler, errorHandler);
}

PtexCacheImpl::PtexCacheImpl(int maxFiles, size_t maxMem, bool premultiply, PtexInputHandler* inputHandler,
                             PtexErrorHandler* errorHandler)
    : _maxFiles(maxFiles), _maxMem(maxMem), _premultiply(premultiply), _io(inputHandler),
      _errorHandler(errorHandler), _serial(nextProcessSerial()),
      _blockPool(std::min<size_t>(maxMem / FaceArena::kBlockBytes, size_t(1) << 16))
{
    for (auto& slot : _batch) slot.store(0, std::memory_order_relaxed);
    _pending.reserve(kBatchSize * 2);
    _textureMem.limit = int64_t(std::min<uint64_t>(maxMem, uint64_t(INT64_MAX)));
}

PtexCacheImpl::~PtexCacheImpl()
{
    // Every texture goes, referenced or not.
    std::vector<CachedTexture*> all;
    _table.forEach([&](CachedTexture* t) { all.push_back(t); });
    for (CachedTexture* t : all) delete t;
}

// ---------------------------------------------------------------------------------------------
// Search path

void PtexCacheImpl::setSearchPath(const char* path)
{
    AutoMutex lock(_searchMutex);
    _searchPath = path ? path : "";
    _searchDirs.clear();
    size_t start = 0;
    while (start <= _searchPath.size()) {
        size_t end = _searchPath.find(kSearchPathSeparator, start);
        if (end == std::string::npos) end = _searchPath.size();
        if (end > start) _searchDirs.push_back(_searchPath.substr(start, end - start));
        start = end + 1;
    }
}

const char* PtexCacheImpl::getSearchPath()
{
    AutoMutex lock(_searchMutex);
    return _searchPath.c_str();
}

bool PtexCacheImpl::resolvePath(const std::string& key, std::string& resolved)
{
    resolved = key;
    // With an input handler, paths mean whatever the handler makes of them.
    if (_io || isAbsolutePath(key)) return true;
    std::vector<std::string> dirs;
    {
        AutoMutex lock(_searchMutex);
        dirs = _searchDirs;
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

ReaderSetup PtexCacheImpl::readerSetup()
{
    ReaderSetup setup;
    setup.io = _io ? _io : &defaultInputHandler();
    setup.premultiply = _premultiply;
    setup.memory = &_textureMem;
    setup.blocks = &_blockPool;
    return setup;
}

PtexTexture* PtexCacheImpl::get(const char* path, Ptex::String& error)
{
    if (!path) path = "";
    LastGot& last = tLastGot;
    CachedTexture* texture = last.texture;
    if (last.cacheSerial != _serial || std::strcmp(texture->keyData(), path) != 0) {
        const size_t length = strlen(path);
        const uint32_t hash = hashPath(path, length);
        texture = _table.find(path, length, hash);
        if (!texture) texture = insert(path, length, hash);
        last = {_serial, texture};
    }
    if (texture->purgePending()) texture->tryPurge(false);
    return texture->acquireForGet(error);
}

CachedTexture* PtexCacheImpl::insert(const char* path, size_t length, uint32_t hash)
{
    return _table.findOrInsert(path, length, hash, [&] { return new CachedTexture(*this, path, length, hash); });
}

void PtexCacheImpl::purge(PtexTexture* texture)
{
    CachedTexture* t = dynamic_cast<CachedTexture*>(texture);
    if (!t || _table.find(t->keyData(), t->keyLength(), t->keyHash()) != t) return;
    // The caller's own reference must not keep the texture busy.
    t->dropReference();
    t->tryPurge(true);
    t->restoreReference();
}

void PtexCacheImpl::purge(const char* path)
{
    if (!path) return;
    const size_t length = strlen(path);
    if (CachedTexture* t = _table.find(path, length, hashPath(path, length))) t->tryPurge(false);
}

void PtexCacheImpl::purgeAll()
{
    _table.forEach([](CachedTexture* t) { t->tryPurge(false); });
}

void PtexCacheImpl::reportError(const char* message)
{
    if (_errorHandler)
        _errorHandler->reportError(message);
    else
        fputs(message, stderr);
}

// ---------------------------------------------------------------------------------------------
// Accounting

void PtexCacheImpl::processIfDue()
{
    if (accountingDue()) tryProcess();
}

bool PtexCacheImpl::accountingDue() const
{
    // Over a limit: every attempt, so that the limit holds however fast textures
    // are read. Otherwise a round only refreshes the least-recently-used order,
    // and each round takes the lines every release reads (the round number, the
    // textures' round marks) from every core: at most one per interval.
    if (_maxMem && uint64_t(_textureMem.bytes.load(std::memory_order_relaxed)) > _maxMem) return true;
    if (_filesOpen.load(std::memory_order_relaxed) > _maxFiles) return true;
    return steadyNanoseconds() >= _nextRound.load(std::memory_order_relaxed);
}

int64_t PtexCacheImpl::steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PtexCacheImpl::addToBatch(CachedTexture* texture)
{
    for (;;) {
        const int index = _batchCount.fetch_add(1, std::memory_order_acq_rel);
        if (index < kBatchSize) {
            _batch[index].store(texture, std::memory_order_release);
            if (index == kBatchSize - 1) {
                drainBatch(kBatchSize);
                tryProcess();
            }
            return;
        }
        // Full and being emptied by the thread that filled it.
        while (_batchCount.load(std::memory_order_acquire) >= kBatchSize) std::this_thread::yield();
    }
}

void PtexCacheImpl::drainBatch(int count)
{
    CachedTexture* entries[kBatchSize];
    for (int i = 0; i < count; i++) {
        CachedTexture* t;
        // A thread that claimed slot i may not have stored into it yet.
        while (!(t = _batch[i].load(std::memory_order_acquire))) std::this_thread::yield();
        entries[i] = t;
        _batch[i].store(0, std::memory_order_relaxed);
    }
    _round.fetch_add(1, std::memory_order_relaxed);
    _batchCount.store(0, std::memory_order_release);
    AutoSpin lock(_pendingLock);
    _pending.insert(_pending.end(), entries, entries + count);
}

void PtexCacheImpl::tryProcess()
{
    if (!_accountingMutex.trylock()) {
        // Another thread is accounting: normally pass by. Far over the memory limit,
        // wait for it instead, so that an accountant that lost its core cannot leave
        // the cache growing while every releasing thread passes by.
        if (!_maxMem || uint64_t(memUsed()) <= 2 * uint64_t(_maxMem)) return;
        if (!lockAccountingUnlessDraining()) return;
    }
    runRound();
    _accountingMutex.unlock();
}

bool PtexCacheImpl::lockAccountingUnlessDraining()
{
    // Rounds are short, but many threads over the limit may wait at once: they
    // sleep between tries rather than spin on the scheduler.
    while (!_accountingMutex.trylock()) {
        if (_draining.load(std::memory_order_acquire)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

void PtexCacheImpl::overLimit()
{
    // The thread that loaded past the limit waits for a round, its own or the one
    // running, so memory cannot run up while rounds are due elsewhere; not while
    // the round running waits for a texture's holders, which may include it.
    if (!lockAccountingUnlessDraining()) return;
    if (uint64_t(memUsed()) > _maxMem) runRound();
    _accountingMutex.unlock();
}

void PtexCacheImpl::runRound()
{
    _nextRound.store(steadyNanoseconds() + kRoundInterval, std::memory_order_relaxed);
    // Claim a partly filled batch as well, so few textures still get accounted.
    const int count = _batchCount.exchange(kBatchSize, std::memory_order_acq_rel);
    if (count < kBatchSize) {
        if (count > 0)
            drainBatch(count);
        else
            _batchCount.store(0, std::memory_order_release);
    }
    process();
}

namespace {

void unlink(CachedTexture*& head, CachedTexture*& tail, CachedTexture* t, CachedTexture::ListLink CachedTexture::*link)
{
    CachedTexture::ListLink& l = t->*link;
    if (!l.linked) return;
    (l.prev ? (l.prev->*link).next : head) = l.next;
    (l.next ? (l.next->*link).prev : tail) = l.prev;
    l.prev = l.next = 0;
    l.linked = false;
}

void moveToBack(CachedTexture*& head, CachedTexture*& tail, CachedTexture* t, CachedTexture::ListLink CachedTexture::*link)
{
    unlink(head, tail, t, link);
    CachedTexture::ListLink& l = t->*link;
    l.prev = tail;
    l.next = 0;
    l.linked = true;
    (tail ? (tail->*link).next : head) = t;
    tail = t;
}

}  // namespace

void PtexCacheImpl::process()
{
    std::vector<CachedTexture*> entries;
    {
        AutoSpin lock(_pendingLock);
        entries.swap(_pending);
    }
    if (_maxMem)
        for (CachedTexture* e : entries) moveToBack(_activeHead, _activeTail, e, &CachedTexture::activeLink);
    enforceMemoryLimit();
    enforceFileLimit(_maxFiles);
    int64_t mem = memUsed();
    int64_t peak = _peakMem.load(std::memory_order_relaxed);
    if (mem > peak) _peakMem.store(mem, std::memory_order_relaxed);
}

void PtexCacheImpl::enforceMemoryLimit()
{
    if (!_maxMem) return;
    // Least recently released first; each leaves the list until its next release.
    // Textures nobody holds go first; then, if still over, those in use.
    std::vector<CachedTexture*> inUse;
    while (_activeHead && uint64_t(memUsed()) > _maxMem) {
        CachedTexture* t = _activeHead;
        unlink(_activeHead, _activeTail, t, &CachedTexture::activeLink);
        if (!t->tryPrune()) inUse.push_back(t);
    }
    for (CachedTexture* t : inUse) {
        if (uint64_t(memUsed()) <= _maxMem) break;
        pruneInUse(t);
    }
}

void PtexCacheImpl::pruneInUse(CachedTexture* t)
{
    // A thread in the middle of a read (over the limit) may hold the texture.
    if (t->mayBeHeldHere() || steadyNanoseconds() < t->drainAfter) return;
    _draining.store(true, std::memory_order_release);
    const bool pruned = t->tryPrune(true, kDrainPatience);
    _draining.store(false, std::memory_order_release);
    if (pruned) {
        t->drainBackoff = 0;
        t->drainAfter = 0;
    } else {
        t->drainBackoff = std::min(kLongestDrainBackoff, std::max(kDrainPatience, 2 * t->drainBackoff));
        t->drainAfter = steadyNanoseconds() + t->drainBackoff;
    }
}

void PtexCacheImpl::enforceFileLimit(int64_t limit)
{
    AutoMutex lock(_filesMutex);
    // Textures that opened or read since the last time become the most recent users
    // of files, the last of them last (the stack holds them latest first).
    CachedTexture* touched = _touchedHead.exchange(0, std::memory_order_acq_rel);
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
        moveToBack(_filesHead, _filesTail, oldestFirst, &CachedTexture::filesLink);
        oldestFirst = next;
    }
    // Textures in use keep their files and their place; the rest leave the list
    // once their handle is closed.
    CachedTexture* t = _filesHead;
    while (t && _filesOpen.load(std::memory_order_relaxed) > limit) {
        CachedTexture* next = t->filesLink.next;
        if (t->tryCloseFile() != CachedTexture::FileClose::inUse)
            unlink(_filesHead, _filesTail, t, &CachedTexture::filesLink);
        t = next;
    }
}

void PtexCacheImpl::makeRoomForFile()
{
    if (_filesOpen.load(std::memory_order_relaxed) >= _maxFiles) enforceFileLimit(_maxFiles - 1);
}

void PtexCacheImpl::noteFileOpened(CachedTexture* texture)
{
    int64_t open = _filesOpen.fetch_add(1, std::memory_order_relaxed) + 1;
    int64_t peak = _peakFilesOpen.load(std::memory_order_relaxed);
    while (open > peak && !_peakFilesOpen.compare_exchange_weak(peak, open, std::memory_order_relaxed)) {
    }
    _opens.fetch_add(1, std::memory_order_relaxed);
    noteTouched(texture);
    // Threads that made room at the same time may each have opened one.
    if (open > _maxFiles) enforceFileLimit(_maxFiles);
}

void PtexCacheImpl::noteTouched(CachedTexture* texture)
{
    if (texture->touched.load(std::memory_order_relaxed) || texture->touched.exchange(true, std::memory_order_acq_rel))
        return;
    CachedTexture* head = _touchedHead.load(std::memory_order_relaxed);
    do {
        texture->touchedNext = head;
    } while (!_touchedHead.compare_exchange_weak(head, texture, std::memory_order_release, std::memory_order_relaxed));
}

int64_t PtexCacheImpl::memUsed() const
{
    return int64_t(sizeof(*this)) + int64_t(_table.memSize()) + _textureMem.bytes.load(std::memory_order_relaxed);
}

void PtexCacheImpl::getStats(Stats& stats)
{
    const int64_t mem = memUsed();
    int64_t peak = _peakMem.load(std::memory_order_relaxed);
    while (mem > peak && !_peakMem.compare_exchange_weak(peak, mem, std::memory_order_relaxed)) {
    }
    const int64_t accessed = int64_t(_table.size());
    const int64_t reopens = _opens.load(std::memory_order_relaxed) - accessed;
    stats.memUsed = uint64_t(mem);
    stats.peakMemUsed = uint64_t(std::max(peak, mem));
    stats.filesOpen = uint64_t(std::max<int64_t>(0, _filesOpen.load(std::memory_order_relaxed)));
    stats.peakFilesOpen = uint64_t(_peakFilesOpen.load(std::memory_order_relaxed));
    stats.filesAccessed = uint64_t(accessed);
    stats.fileReopens = uint64_t(std::max<int64_t>(0, reopens));
    stats.blockReads = _blockReads.load(std::memory_order_relaxed);
}

PTEX_NAMESPACE_END
