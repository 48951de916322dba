#ifndef PtexShardedRefCount_h
#define PtexShardedRefCount_h

// A reference count spread over cache-line-sized shards, so that threads taking and
// dropping references to the same texture do not fight over one cache line.
//
// Each thread counts on its own shard (a reference may be dropped on another thread,
// so single shards can go negative; only the sum means anything). Exclusive use (for
// purging or pruning) is taken by closing a gate and then finding the sum zero:
// acquire() increments first and checks the gate after, exclusive() closes the gate
// first and sums after, both sequentially consistent, so at least one of them sees the
// other and no reference can be taken while the owner thinks there is none.
//
// drainExclusive() keeps the gate closed for a while: references already held are
// dropped as their holders finish, new ones wait at the gate, and the count reaches
// zero unless a holder keeps its reference (or is itself waiting at the gate, holding
// another reference of the same texture): so the wait is bounded.

#include "PtexVersion.h"
#include "ShardIndex.h"
#include "util/FastThreadLocal.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

PTEX_NAMESPACE_BEGIN

class ShardedRefCount {
public:
    static constexpr int kShards = 32;

    ShardedRefCount() {}

    // Takes a reference, waiting while someone has exclusive use.
    void acquire()
    {
        std::atomic<int64_t>& shard = _shards[threadShard()].count;
        for (;;) {
            shard.fetch_add(1, std::memory_order_seq_cst);
            if (_gate.load(std::memory_order_seq_cst) == 0) return;
            shard.fetch_sub(1, std::memory_order_seq_cst);
            while (_gate.load(std::memory_order_acquire) != 0) std::this_thread::yield();
        }
    }

    void release() { _shards[threadShard()].count.fetch_sub(1, std::memory_order_seq_cst); }

    // True (and exclusive until endExclusive) if nobody holds a reference.
    bool tryExclusive()
    {
        int expected = 0;
        if (!_gate.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return false;
        if (sum() == 0) return true;
        _gate.store(0, std::memory_order_seq_cst);
        return false;
    }

    // Whether the calling thread's shard counts references: then it may hold one
    // itself, and waiting for the count to drain would wait for itself.
    bool mayBeHeldHere() const { return _shards[threadShard()].count.load(std::memory_order_relaxed) != 0; }

    // True (and exclusive until endExclusive) once the references held now are
    // dropped, waiting up to `patienceNs` with the gate closed. For callers for whom
    // mayBeHeldHere() is false.
    bool drainExclusive(int64_t patienceNs)
    {
        int expected = 0;
        if (!_gate.compare_exchange_strong(expected, 1, std::memory_order_seq_cst)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(patienceNs);
        do {
            if (sum() == 0) return true;
            std::this_thread::yield();
        } while (std::chrono::steady_clock::now() < deadline);
        _gate.store(0, std::memory_order_seq_cst);
        return false;
    }

    void endExclusive() { _gate.store(0, std::memory_order_seq_cst); }

private:
    int64_t sum() const
    {
        int64_t total = 0;
        for (const Shard& s : _shards) total += s.count.load(std::memory_order_seq_cst);
        return total;
    }

    struct alignas(64) Shard {
        std::atomic<int64_t> count{0};
    };

    static ptrdiff_t threadShard()
    {
        // Constant-initialised, so reading it needs no per-access initialisation check;
        // word-sized, so indexing needs no sign extension.
        PTEX_FAST_TLS static thread_local ptrdiff_t shard = -1;
        if (shard < 0) shard = takeShardIndex(kShards);
        return shard;
    }

    Shard _shards[kShards];
    alignas(64) std::atomic<int> _gate{0};
};

PTEX_NAMESPACE_END

#endif
