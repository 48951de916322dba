/*
 * Checks that exclusive access to a sharded reference count is granted only while no reference is
 * held, first step by step, then with six holder threads competing against one owner.
 */
#include "cache/ShardedRefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Ptex::ShardedRefCount;

TEST(ShardedRefCount, ExclusiveOnlyWithoutReferences)
{
    ShardedRefCount refs;
    EXPECT_TRUE(refs.tryExclusive());
    EXPECT_FALSE(refs.tryExclusive());  // already exclusive
    refs.endExclusive();
    refs.acquire();
    EXPECT_FALSE(refs.tryExclusive());
    // Released on another thread (another shard): the sum is what counts.
    std::thread([&] { refs.release(); }).join();
    EXPECT_TRUE(refs.tryExclusive());
    refs.endExclusive();
}

TEST(ShardedRefCount, NoReferenceIsHeldWhileExclusive)
{
    ShardedRefCount refs;
    std::atomic<bool> exclusive{false};
    std::atomic<int> held{0};
    std::atomic<int> violations{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> holders;
    for (int i = 0; i < 6; i++) {
        holders.emplace_back([&] {
            for (int k = 0; k < 20000; k++) {
                refs.acquire();
                // Raised after acquire and lowered before release, so nonzero means a reference is
                // held. Each side writes its own flag before reading the other's, so with
                // sequentially consistent atomics at least one side sees an overlap.
                held++;
                if (exclusive.load()) violations++;
                held--;
                refs.release();
            }
        });
    }
    int granted = 0;
    std::thread owner([&] {
        while (!stop.load()) {
            if (!refs.tryExclusive()) continue;
            exclusive = true;
            if (held.load() != 0) violations++;
            granted++;
            // Cleared before endExclusive, or a holder acquiring right afterwards could read a
            // stale true.
            exclusive = false;
            refs.endExclusive();
        }
    });
    for (auto& t : holders) t.join();
    stop = true;
    owner.join();
    EXPECT_EQ(violations.load(), 0);
    // Without a single grant, zero violations would prove nothing.
    EXPECT_GT(granted, 0);
}

} // namespace
