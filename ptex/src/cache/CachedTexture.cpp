#include "CachedTexture.h"

#include "PtexCacheImpl.h"

PTEX_NAMESPACE_BEGIN

CachedTexture::CachedTexture(PtexCacheImpl& cache, const char* key, size_t length, uint32_t hash)
    : _cache(cache), _key(key, length), _hash(hash)
{
}

CachedTexture::~CachedTexture()
{
    delete _reader.load(std::memory_order_relaxed);
    freeRetired();
}

void CachedTexture::freeRetired()
{
    for (PtexReader* r : _retired) delete r;
    _retired.clear();
}

PtexTexture* CachedTexture::finishAcquire(PtexReader* r, Ptex::String& error)
{
    if (!r) {
        {
            AutoMutex lock(_openMutex);
            r = _reader.load(std::memory_order_acquire);
            if (!r) r = openReader(&error);
        }
        // What opening took counts against the limit like any read.
        _cache.settleMemory();
    }
    // A failure found earlier was reported by the call that found it.
    if (!r->ok() || (!r->readyForGet() && !r->reopenHandle(error))) {
        _refs.release();
        return 0;
    }
    return this;
}

PtexReader* CachedTexture::reopenForAccess()
{
    AutoMutex lock(_openMutex);
    PtexReader* r = _reader.load(std::memory_order_acquire);
    return r ? r : openReader(0);
}

PtexReader* CachedTexture::openReader(Ptex::String* error)
{
    ReaderSetup setup = _cache.readerSetup();
    setup.events = this;
    PtexReader* reader = new PtexReader(setup);
    Ptex::String problem;
    std::string resolved;
    bool opened = false;
    if (_cache.resolvePath(_key, resolved)) {
        opened = reader->open(resolved.c_str(), problem);
    } else {
        reader->setPath(_key);
        problem = "Can't find ptex file: " + _key;
    }
    if (!opened) {
        if (error) {
            *error = problem;
        } else {
            std::string message = std::string(problem.c_str()) + "\n";
            _cache.reportError(message.c_str());
        }
    }
    // A failed reader stays in place: later gets return null at once until a purge.
    _reader.store(reader, std::memory_order_release);
    return reader;
}

bool CachedTexture::tryPurge(bool callerKeepsPointer)
{
    if (!_refs.tryExclusive()) {
        _purgePending.store(true, std::memory_order_relaxed);
        return false;
    }
    _purgePending.store(false, std::memory_order_relaxed);
    {
        AutoMutex lock(_openMutex);
        PtexReader* r = _reader.exchange(0, std::memory_order_acq_rel);
        if (callerKeepsPointer) {
            // The purging caller may still read through data it got earlier.
            if (r) {
                r->closeFile();
                _retired.push_back(r);
            }
        } else {
            delete r;
            freeRetired();
        }
    }
    _refs.endExclusive();
    return true;
}

bool CachedTexture::tryPrune(bool drainHolders, int64_t patienceNs)
{
    if (!_refs.tryExclusive() && !(drainHolders && _refs.drainExclusive(patienceNs))) return false;
    DetachedDataPtr detached;
    {
        AutoMutex lock(_openMutex);
        if (PtexReader* r = _reader.load(std::memory_order_acquire)) detached = r->detachLoaded();
        freeRetired();
    }
    _refs.endExclusive();
    // Out of the tables while nobody held the texture: no holder can reach it now,
    // and the texture's users need not wait for the freeing.
    detached.reset();
    return true;
}

CachedTexture::FileClose CachedTexture::tryCloseFile()
{
    // A holder may read at any moment: its file stays open.
    if (!_refs.tryExclusive()) return FileClose::inUse;
    FileClose result = FileClose::inUse;
    if (_openMutex.trylock()) {
        PtexReader* r = _reader.load(std::memory_order_acquire);
        result = r && r->closeFileIfIdle() ? FileClose::closed : FileClose::notOpen;
        _openMutex.unlock();
    }
    _refs.endExclusive();
    return result;
}

void CachedTexture::release()
{
    _refs.release();
    _cache.noteReleased(this);
}

void CachedTexture::fileOpening()
{
    _cache.makeRoomForFile();
}

void CachedTexture::fileOpened()
{
    _cache.noteFileOpened(this);
}

void CachedTexture::fileClosed()
{
    _cache.noteFileClosed();
}

void CachedTexture::fileAccessed()
{
    _cache.noteTouched(this);
}

void CachedTexture::blockRead()
{
    _cache.noteBlockRead();
}

void CachedTexture::reportError(const char* message)
{
    _cache.reportError(message);
}

PTEX_NAMESPACE_END
