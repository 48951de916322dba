#include "FilterStorage.h"

#include "util/FastThreadLocal.h"

#include <new>

namespace PTEX_FILTER_HIDDEN PtexFilterStorage {

namespace {

// A thread rarely holds more than one or two filters at once.
constexpr int kKeptBlocks = 8;

// Trivially destructible, so it stays usable however late in thread exit a
// filter is released; the reaper below frees what it holds.
struct KeptBlocks {
    void* blocks[kKeptBlocks];
    int count;
    bool reaperArmed;
    bool closed;
};

PTEX_FAST_TLS thread_local KeptBlocks tKept;

struct Reaper {
    bool armed = false;
    ~Reaper()
    {
        while (tKept.count > 0) ::operator delete(tKept.blocks[--tKept.count]);
        tKept.closed = true;
    }
};

thread_local Reaper tReaper;

} // namespace

void* allocate(std::size_t size)
{
    KeptBlocks& kept = tKept;
    if (size > kBlockSize) return ::operator new(size);  // kept blocks can be larger, never smaller
    if (kept.count > 0) return kept.blocks[--kept.count];
    return ::operator new(kBlockSize);
}

void deallocate(void* block)
{
    if (!block) return;
    KeptBlocks& kept = tKept;
    if (kept.closed || kept.count == kKeptBlocks) {
        ::operator delete(block);
        return;
    }
    if (!kept.reaperArmed) {
        tReaper.armed = true;  // registers the thread's clean-up
        kept.reaperArmed = true;
    }
    kept.blocks[kept.count++] = block;
}

} // namespace PtexFilterStorage
