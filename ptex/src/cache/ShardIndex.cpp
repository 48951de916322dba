#include "ShardIndex.h"

#include "util/ThreadEndSlot.h"

#include <atomic>
#include <cstdint>

PTEX_NAMESPACE_BEGIN

namespace {

// Bit i set: index i belongs to a running thread. Atomics only, so that threads
// ending at any point of process exit can still give their index back.
std::atomic<uint64_t> gInUse{0};
std::atomic<unsigned> gShared{0};

void giveBack(int index) { gInUse.fetch_and(~(uint64_t(1) << index), std::memory_order_acq_rel); }

#if defined(_WIN32)
// The slot holds index + 1, so that a thread that holds none holds null.
void WINAPI giveBackAtThreadEnd(void* held) {
  if (held) giveBack(int(reinterpret_cast<uintptr_t>(held)) - 1);
}

ThreadEndSlot& heldIndexSlot() {
  static ThreadEndSlot slot(giveBackAtThreadEnd);
  return slot;
}

// False when the index cannot be handed back at thread end.
bool holdUntilThreadEnd(int index) {
  return heldIndexSlot().set(reinterpret_cast<void*>(uintptr_t(index) + 1));
}
#else
struct HeldIndex {
  int index = -1;
  ~HeldIndex() {
    if (index >= 0) giveBack(index);
  }
};

thread_local HeldIndex tHeld;

bool holdUntilThreadEnd(int index) {
  tHeld.index = index;
  return true;
}
#endif

}  // namespace

int takeShardIndex(int shards, bool* shared) {
  if (shared) *shared = false;
  const uint64_t all = shards >= 64 ? ~uint64_t(0) : (uint64_t(1) << shards) - 1;
  uint64_t used = gInUse.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t free = ~used & all;
    if (!free) break;
    int index = 0;  // the lowest free index; a thread takes one once, so a loop will do
    while (!((free >> index) & 1u)) index++;
    if (gInUse.compare_exchange_weak(used, used | (uint64_t(1) << index),
                                     std::memory_order_acq_rel)) {
      if (!holdUntilThreadEnd(index)) {
        giveBack(index);
        break;
      }
      return index;
    }
  }
  if (shared) *shared = true;
  return int(gShared.fetch_add(1, std::memory_order_relaxed) % unsigned(shards));
}

int shardIndicesInUse() {
  int count = 0;
  for (uint64_t used = gInUse.load(std::memory_order_acquire); used; used &= used - 1) count++;
  return count;
}

PTEX_NAMESPACE_END
