#pragma once

// Memory for the texels a large texture's reader loads from its file, carved from
// 2 MB blocks aligned to and marked for transparent huge pages.
//
// A filter lookup reads a random face of a large level. With every face in a heap
// block of its own on 4 KB pages, nearly each such read also missed the TLB and
// waited for a page walk; one huge page holds a hundred 64x64 RGBA faces.
//
// Pieces are never freed one by one: blocks go back whole, all together when the
// reader prunes its data (releaseAll, takeBlocks), or one at a time once every
// face in it was taken out of the reader's tables (removeBlock), to a BlockPool
// when the arena has one. Each block records its pieces, for the reader to find
// the faces it holds. Not thread-safe: the reader calls it under its I/O lock.
//
// A large texture's arena carves from several blocks at once, one for each group
// of threads. The first write to a fresh block faults in (and has the system zero,
// or even compact memory for) a whole huge page, which can take milliseconds:
// threads that all filled their faces in one block waited for each such fault in
// turn, while with a block each they fault side by side. Nothing here writes to
// a block's memory, so that those faults happen where the faces are filled in,
// outside the reader's lock.

#include "PtexPlatform.h"
#include "PtexVersion.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

PTEX_NAMESPACE_BEGIN

// Blocks given back by pruned textures, kept for the next faces loaded. A
// texture over its owner's memory limit is pruned and its faces read again
// soon after: handing it blocks already mapped and backed saves the system
// mapping, faulting in and zeroing fresh 2 MB pages for each (which also
// serialises threads on the process's address-space lock). Thread-safe.
class BlockPool {
 public:
  // Keeps at most `capacity` blocks; 0 keeps none.
  explicit BlockPool(size_t capacity) : capacity_(capacity) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  // A kept block, else null.
  void* take();
  // Keeps `blocks` up to the capacity and frees the rest; empties the vector.
  void give(std::vector<void*>& blocks);
  size_t size();
  size_t capacity() const { return capacity_; }
  // size() == 0, without the lock (so perhaps out of date).
  bool empty() const { return count_.load(std::memory_order_relaxed) == 0; }

 private:
  const size_t capacity_;
  SpinLock lock_;
  std::vector<void*> blocks_;
  std::atomic<size_t> count_{0};  // blocks_.size()
};

class FaceArena {
 public:
  static constexpr size_t kBlockBytes = size_t(2) << 20;
  // Larger pieces get heap blocks of their own, so that a block's unused tail stays small.
  static constexpr size_t kLargestPiece = kBlockBytes / 4;
  // Textures with less full-resolution data than this keep to the heap: a block
  // would be mostly unused, and a few pages cover their faces anyway.
  static constexpr int64_t kSmallestTexture = 2 * int64_t(kBlockBytes);

  FaceArena() = default;
  FaceArena(const FaceArena&) = delete;
  FaceArena& operator=(const FaceArena&) = delete;
  ~FaceArena() { releaseAll(); }

  // At most this many blocks are carved from at once.
  static constexpr int kMaxCursors = 16;

  // Serve pieces from now on if the texture's non-constant faces at full resolution
  // take `fullResolutionBytes`. The unused tails of the blocks being carved from
  // stay under an eighth of that, and of the pool's capacity (set the pool first).
  void planFor(int64_t fullResolutionBytes);
  bool serving() const { return serving_; }

  // `bytes` of memory aligned to 16 bytes, as the heap aligns, or null when the
  // arena does not serve this texture or size (or the system has no block to
  // give): the caller then uses the heap. `reserved` grows by the size of any
  // new block. `tag` is recorded with the piece (see Piece). `pending`, when
  // given, is set to the count of the block's pieces being filled in outside
  // the I/O lock, for the caller to raise while it fills the piece so.
  void* allocate(size_t bytes, int64_t& reserved, int tag = -1,
                 std::atomic<int>** pending = nullptr);

  // A piece and its tag: the face id of a level face, -1 for anything else.
  struct Piece {
    void* at;
    int tag;
  };
  struct Block {
    void* base;
    std::vector<Piece> pieces;
    // Pieces being filled in outside the I/O lock: a block with any is not to be removed.
    std::unique_ptr<std::atomic<int>> pending;
  };
  // The blocks, oldest first.
  const std::vector<Block>& blocks() const { return blocks_; }
  // Gives the pool a block fresh from the system if it has none, for the next
  // allocate to take: called without the reader's lock, as mapping memory waits
  // for the page faults in flight of every thread of the process.
  void stockPool();

  // Whether pieces of the block are being filled in outside the I/O lock.
  bool inUse(const Block& block) const;
  // Takes block `index` (one not in use) out of the arena and returns its base,
  // for releaseBlocks once nothing can read it. If pieces were still carved from
  // it, the next comes from a new block.
  void* removeBlock(size_t index);

  // Where blocks come from first and go back to (null: the system).
  void setPool(BlockPool* pool) { pool_ = pool; }

  // Frees every block; nothing allocated from them may be used afterwards.
  void releaseAll();
  // Hands every block to the caller, for releaseBlocks once nothing uses them;
  // the arena starts empty.
  std::vector<void*> takeBlocks();
  static void releaseBlocks(std::vector<void*>& blocks, BlockPool* pool);

 private:
  // Where a group of threads carves its pieces: blocks_[index] from `next` on
  // (null: no block yet). The index saves searching blocks_ under the I/O lock,
  // where each entry read would be a line other threads' pieces last wrote.
  struct Cursor {
    unsigned char* next = 0;
    size_t left = 0;
    size_t index = 0;
  };

  BlockPool* pool_ = 0;
  std::vector<Block> blocks_;
  Cursor cursors_[kMaxCursors];
  int cursorCount_ = 1;
  bool serving_ = false;
};

PTEX_NAMESPACE_END
