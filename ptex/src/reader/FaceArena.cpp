#include "FaceArena.h"

#include "util/FastThreadLocal.h"

#include <algorithm>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under AddressSanitizer, the unused parts of a block and a gap after each piece are
// poisoned, so that overruns between faces are caught as they were with heap blocks.
#if defined(__SANITIZE_ADDRESS__)
#define PTEX_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PTEX_ARENA_ASAN 1
#endif
#endif
#if defined(PTEX_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#define PTEX_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PTEX_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PTEX_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define PTEX_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

PTEX_NAMESPACE_BEGIN

namespace {

constexpr size_t kAlign = 16;
#if defined(PTEX_ARENA_ASAN)
constexpr size_t kRedzone = 64;
#else
constexpr size_t kRedzone = 0;
#endif

#if defined(__linux__)
// Maps `count` blocks' worth of memory aligned to a block's size, so that each
// block can be one huge page: maps one block more and unmaps what lies outside
// the aligned middle.
unsigned char* mapAlignedBlocks(size_t count) {
  const size_t block = FaceArena::kBlockBytes, size = count * block;
  void* mapped = mmap(0, size + block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return 0;
  const uintptr_t start = uintptr_t(mapped);
  const uintptr_t aligned = (start + block - 1) & ~uintptr_t(block - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = aligned + size, end = start + size + block;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  unsigned char* blocks = reinterpret_cast<unsigned char*>(aligned);
  madvise(blocks, size, MADV_HUGEPAGE);  // only a hint: without it the blocks have normal pages
  return blocks;
}

// Blocks are carved from mappings of many blocks. Mapping takes the process's
// address-space lock for writing, which waits for the other threads' mappings
// and some of their page faults; a texture filling its memory took a block that
// way for every 2 MB it read, often under its reader's lock, so every thread
// loading faces waited for it. Untouched, the rest of a mapping is address
// space only.
constexpr size_t kBlocksPerMapping = 32;

struct BlockReservoir {
  std::mutex mutex;
  unsigned char* next = 0;
  size_t left = 0;
};

void* takeBlock() {
  static BlockReservoir reservoir;
  std::lock_guard<std::mutex> lock(reservoir.mutex);
  if (!reservoir.left) {
    unsigned char* blocks = mapAlignedBlocks(kBlocksPerMapping);
    if (!blocks) return mapAlignedBlocks(1);  // short of address space: one block alone
    reservoir.next = blocks;
    reservoir.left = kBlocksPerMapping;
  }
  void* block = reservoir.next;
  reservoir.next += FaceArena::kBlockBytes;
  reservoir.left--;
  return block;
}

void giveBlock(void* block) { munmap(block, FaceArena::kBlockBytes); }
#else
void* takeBlock() {
  return ::operator new(FaceArena::kBlockBytes, std::align_val_t(FaceArena::kBlockBytes),
                        std::nothrow);
}

void giveBlock(void* block) { ::operator delete(block, std::align_val_t(FaceArena::kBlockBytes)); }
#endif

// The calling thread's number, taken once: threads in turn get 0, 1, 2, ...
unsigned threadNumber() {
  static std::atomic<unsigned> threadsSeen{0};
  PTEX_FAST_TLS static thread_local unsigned number = ~0u;
  if (number == ~0u) number = threadsSeen.fetch_add(1, std::memory_order_relaxed);
  return number;
}

}  // namespace

void FaceArena::planFor(int64_t fullResolutionBytes) {
  serving_ = fullResolutionBytes >= kSmallestTexture;
  const int64_t cursors = fullResolutionBytes / (8 * int64_t(kBlockBytes));
  // Within the pool's capacity too, the cache's memory limit.
  const int64_t byLimit = pool_ ? int64_t(pool_->capacity() / 8) : int64_t(kMaxCursors);
  cursorCount_ = int(std::max<int64_t>(1, std::min({int64_t(kMaxCursors), cursors, byLimit})));
}

void* FaceArena::allocate(size_t bytes, int64_t& reserved, int tag, std::atomic<int>** pending) {
  if (!serving_ || bytes == 0 || bytes > kLargestPiece) return 0;
  const size_t span = (bytes + kRedzone + kAlign - 1) & ~(kAlign - 1);
  Cursor& cursor = cursors_[threadNumber() % unsigned(cursorCount_)];
  if (span > cursor.left) {
    // May throw here, before a block is taken.
    blocks_.reserve(blocks_.size() + 1);
    std::unique_ptr<std::atomic<int>> count(new std::atomic<int>(0));
    void* block = pool_ ? pool_->take() : 0;
    if (!block) block = takeBlock();
    if (!block) return 0;
    blocks_.push_back(Block{block, {}, std::move(count)});
    reserved += int64_t(kBlockBytes);
    PTEX_ARENA_POISON(block, kBlockBytes);
    cursor.next = static_cast<unsigned char*>(block);
    cursor.left = kBlockBytes;
    cursor.index = blocks_.size() - 1;
  }
  void* piece = cursor.next;
  Block& block = blocks_[cursor.index];
  block.pieces.push_back(Piece{piece, tag});
  if (pending) *pending = block.pending.get();
  PTEX_ARENA_UNPOISON(piece, bytes);
  cursor.next += span;
  cursor.left -= span;
  return piece;
}

void FaceArena::stockPool() {
  if (!serving_ || !pool_ || !pool_->empty()) return;
  std::vector<void*> blocks;
  if (void* block = takeBlock()) blocks.push_back(block);
  pool_->give(blocks);
}

bool FaceArena::inUse(const Block& block) const {
  return block.pending->load(std::memory_order_acquire) != 0;
}

void FaceArena::releaseAll() {
  std::vector<void*> blocks = takeBlocks();
  releaseBlocks(blocks, pool_);
}

std::vector<void*> FaceArena::takeBlocks() {
  std::vector<void*> blocks;
  blocks.reserve(blocks_.size());
  for (const Block& b : blocks_) blocks.push_back(b.base);
  blocks_.clear();
  for (Cursor& cursor : cursors_) cursor = Cursor();
  return blocks;
}

void* FaceArena::removeBlock(size_t index) {
  void* base = blocks_[index].base;
  // A block still carved from leaves its unused tail: the next piece takes a new block.
  for (Cursor& cursor : cursors_) {
    if (!cursor.next) continue;
    if (cursor.index == index)
      cursor = Cursor();
    else if (cursor.index > index)
      cursor.index--;
  }
  blocks_.erase(blocks_.begin() + ptrdiff_t(index));
  return base;
}

void FaceArena::releaseBlocks(std::vector<void*>& blocks, BlockPool* pool) {
  // Poisoned shadow would outlive the mapping (or the arena) and trip up whoever
  // uses the range next.
  for (void* block : blocks) PTEX_ARENA_UNPOISON(block, kBlockBytes);
  if (pool) pool->give(blocks);
  for (void* block : blocks) giveBlock(block);
  blocks.clear();
}

BlockPool::~BlockPool() {
  for (void* block : blocks_) giveBlock(block);
}

void* BlockPool::take() {
  AutoSpin lock(lock_);
  if (blocks_.empty()) return 0;
  void* block = blocks_.back();
  blocks_.pop_back();
  count_.store(blocks_.size(), std::memory_order_relaxed);
  return block;
}

void BlockPool::give(std::vector<void*>& blocks) {
  {
    AutoSpin lock(lock_);
    while (!blocks.empty() && blocks_.size() < capacity_) {
      blocks_.push_back(blocks.back());
      blocks.pop_back();
    }
    count_.store(blocks_.size(), std::memory_order_relaxed);
  }
  for (void* block : blocks) giveBlock(block);
  blocks.clear();
}

size_t BlockPool::size() {
  AutoSpin lock(lock_);
  return blocks_.size();
}

PTEX_NAMESPACE_END
