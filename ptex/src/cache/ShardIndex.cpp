#include "ShardIndex.h"

#include <atomic>
#include <cstdint>

PTEX_NAMESPACE_BEGIN

namespace {

// Bit i set: index i belongs to a running thread. Atomics only, so that threads
// ending at any point of process exit can still give their index back.
std::atomic<uint64_t> gInUse{0};
std::atomic<unsigned> gShared{0};

struct HeldIndex {
    int index = -1;
    ~HeldIndex()
    {
        if (index >= 0) gInUse.fetch_and(~(uint64_t(1) << index), std::memory_order_acq_rel);
    }
};

thread_local HeldIndex tHeld;

} // namespace

int takeShardIndex(int shards)
{
    const uint64_t all = shards >= 64 ? ~uint64_t(0) : (uint64_t(1) << shards) - 1;
    uint64_t used = gInUse.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t free = ~used & all;
        if (!free) break;
        int index = 0;  // the lowest free index; a thread takes one once, so a loop will do
        while (!((free >> index) & 1u)) index++;
        if (gInUse.compare_exchange_weak(used, used | (uint64_t(1) << index), std::memory_order_acq_rel)) {
            tHeld.index = index;
            return index;
        }
    }
    return int(gShared.fetch_add(1, std::memory_order_relaxed) % unsigned(shards));
}

int shardIndicesInUse()
{
    int count = 0;
    for (uint64_t used = gInUse.load(std::memory_order_acquire); used; used &= used - 1) count++;
    return count;
}

PTEX_NAMESPACE_END
