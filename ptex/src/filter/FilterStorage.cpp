#include "FilterStorage.h"

#include "util/FastThreadLocal.h"

#include <new>

namespace PTEX_FILTER_HIDDEN PtexFilterStorage {

namespace {

// Blocks are whole cache lines of their own. A filter writes its state on every
// lookup; sharing a line with a neighbouring allocation (a texture path every
// render thread reads, say) would take that line from the other cores each time.
constexpr std::align_val_t kLineAlign{64};
static_assert(kBlockSize % 64 == 0, "blocks are whole cache lines");

void* newBlock(std::size_t size) { return ::operator new((size + 63) & ~std::size_t(63), kLineAlign); }
void deleteBlock(void* block) { ::operator delete(block, kLineAlign); }

// A thread rarely holds more than one or two filters at once.
constexpr int kKeptBlocks = 6;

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
        // Closed first: the parked filter's release then deletes it, and its
        // block goes straight back to the heap.
        tKept.closed = true;
        if (PtexFilter* f = tParked) {
            tParked = nullptr;
            f->release();
        }
        while (tKept.count > 0) deleteBlock(tKept.blocks[--tKept.count]);
    }
};

thread_local Reaper tReaper;

void armReaper(KeptBlocks& kept)
{
    if (kept.reaperArmed) return;
    tReaper.armed = true;  // registers the thread's clean-up
    kept.reaperArmed = true;
}

} // namespace

PTEX_FAST_TLS thread_local PtexFilter* tParked = nullptr;

void* allocate(std::size_t size)
{
    KeptBlocks& kept = tKept;
    if (size > kBlockSize) return newBlock(size);  // kept blocks can be larger, never smaller
    if (kept.count > 0) return kept.blocks[--kept.count];
    return newBlock(kBlockSize);
}

void deallocate(void* block)
{
    if (!block) return;
    KeptBlocks& kept = tKept;
    if (kept.closed || kept.count == kKeptBlocks) {
        deleteBlock(block);
        return;
    }
    armReaper(kept);
    kept.blocks[kept.count++] = block;
}

PtexFilter* park(PtexFilter* filter)
{
    KeptBlocks& kept = tKept;
    if (kept.closed) return filter;
    armReaper(kept);
    PtexFilter* before = tParked;
    tParked = filter;
    return before;
}

} // namespace PtexFilterStorage
