#include "FilterStorage.h"

#include "util/FastThreadLocal.h"
#include "util/ThreadEndSlot.h"

#include <new>

namespace PTEX_FILTER_HIDDEN PtexFilterStorage {

namespace {

// Blocks are whole cache lines of their own. A filter writes its state on every
// lookup; sharing a line with a neighbouring allocation (a texture path every
// render thread reads, say) would take that line from the other cores each time.
constexpr std::align_val_t kLineAlign{64};
static_assert(kBlockSize % 64 == 0, "blocks are whole cache lines");

void* newBlock(std::size_t size) {
  return ::operator new((size + 63) & ~std::size_t(63), kLineAlign);
}
void deleteBlock(void* block) { ::operator delete(block, kLineAlign); }

// A thread rarely holds more than one or two filters at once.
constexpr int kKeptBlocks = 6;

// What a thread keeps. Trivially destructible, so it stays usable however late
// in thread exit a filter is released; the thread's end frees what it holds.
struct KeptBlocks {
  void* blocks[kKeptBlocks];
  int count;
  bool reaperArmed;
  bool closed;
};

// Gives back what a thread kept, at its end. Closed first: the parked
// filter's release then deletes it, and its block goes straight back to the
// heap.
void reap(KeptBlocks& kept, PtexFilter*& parked) {
  kept.closed = true;
  if (PtexFilter* f = parked) {
    parked = nullptr;
    f->release();
  }
  while (kept.count > 0) deleteBlock(kept.blocks[--kept.count]);
}

#if defined(_WIN32)

// Here a thread's end cannot reach thread_locals (util/ThreadEndSlot.h): the
// thread keeps its blocks and parked filter in a record of its own, which a
// fiber-local slot leads to and hands back when the thread ends.
struct ThreadRecord {
  KeptBlocks kept;
  PtexFilter* parked;
};

using Ptex::ThreadEndSlot;

ThreadEndSlot& recordSlot();

void WINAPI reapAtThreadEnd(void* value) {
  auto* record = static_cast<ThreadRecord*>(value);
  recordSlot().set(record);  // what the release below frees finds the record closed
  reap(record->kept, record->parked);
  recordSlot().set(nullptr);
  delete record;
}

ThreadEndSlot& recordSlot() {
  static ThreadEndSlot slot(reapAtThreadEnd);
  return slot;
}

// The calling thread's record; with `make`, made when it has none. Null when
// there is none (or none can be made): the caller then keeps nothing.
ThreadRecord* threadRecord(bool make) {
  auto* record = static_cast<ThreadRecord*>(recordSlot().get());
  if (record || !make) return record;
  record = new (std::nothrow) ThreadRecord{};
  if (record && !recordSlot().set(record)) {
    delete record;
    record = nullptr;
  }
  return record;
}

KeptBlocks* threadKept(bool make) {
  ThreadRecord* record = threadRecord(make);
  return record ? &record->kept : nullptr;
}

PtexFilter** parkedSlot(bool make) {
  ThreadRecord* record = threadRecord(make);
  return record ? &record->parked : nullptr;
}

void armReaper(KeptBlocks&) {}  // the record's slot does it

#else

PTEX_FAST_TLS thread_local KeptBlocks tKept;

struct Reaper {
  bool armed = false;
  ~Reaper() {
    tParkReady = false;
    reap(tKept, tParked);
  }
};

thread_local Reaper tReaper;

KeptBlocks* threadKept(bool) { return &tKept; }
PtexFilter** parkedSlot(bool) { return &tParked; }

void armReaper(KeptBlocks& kept) {
  if (kept.reaperArmed) return;
  tReaper.armed = true;  // registers the thread's clean-up
  kept.reaperArmed = true;
}

#endif

}  // namespace

#if defined(_WIN32)
PtexFilter* parked() {
  PtexFilter** slot = parkedSlot(false);
  return slot ? *slot : nullptr;
}

void unpark() {
  if (PtexFilter** slot = parkedSlot(false)) *slot = nullptr;
}
#else
PTEX_FAST_TLS thread_local PtexFilter* tParked = nullptr;
PTEX_FAST_TLS thread_local bool tParkReady = false;
#endif

void* allocate(std::size_t size) {
  if (size > kBlockSize) return newBlock(size);  // kept blocks can be larger, never smaller
  KeptBlocks* kept = threadKept(false);
  if (kept && kept->count > 0) return kept->blocks[--kept->count];
  return newBlock(kBlockSize);
}

void deallocate(void* block) {
  if (!block) return;
  KeptBlocks* kept = threadKept(true);
  if (!kept || kept->closed || kept->count == kKeptBlocks) {
    deleteBlock(block);
    return;
  }
  armReaper(*kept);
  kept->blocks[kept->count++] = block;
}

PtexFilter* parkAny(PtexFilter* filter) {
  KeptBlocks* kept = threadKept(true);
  PtexFilter** slot = parkedSlot(true);
  if (!kept || !slot || kept->closed) return filter;
  armReaper(*kept);
#if !defined(_WIN32)
  tParkReady = true;
#endif
  PtexFilter* before = *slot;
  *slot = filter;
  return before;
}

}  // namespace PtexFilterStorage
