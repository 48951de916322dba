// Evicting the least recently read blocks of face memory from a reader in use.

#include "PtexReader.h"

#include "PtexReaderTables.h"
#include "util/SpinPause.h"

#include <algorithm>

PTEX_NAMESPACE_BEGIN

namespace {

// How long the pass tries for the I/O lock a second time, to take out the blocks
// it chose; only tried, as the first time, since the pass runs under the cache's
// locks.
const int kRelockTries = 2000;

}  // namespace

bool PtexReader::listEvictableBlocks(EvictionList& list) {
  if (!ioMutex_.trylock()) return false;
  const std::vector<FaceArena::Block>& blocks = faceArena_.blocks();
  for (const FaceArena::Block& block : blocks) {
    if (faceArena_.inUse(block)) {
      list.waiting = true;
      continue;
    }
    const size_t first = list.tags.size();
    bool movable = true;
    for (const FaceArena::Piece& p : block.pieces) {
      if (p.tag < 0) {
        movable = false;
        break;
      }
      list.tags.push_back(p.tag);
    }
    if (movable)
      list.blocks.push_back({block.base, first, list.tags.size()});
    else
      list.tags.resize(first);
  }
  ioMutex_.unlock();
  return true;
}

std::vector<void*> PtexReader::chooseBlocksToEvict(const EvictionList& list, uint8_t now,
                                                   int64_t bytes) {
  // A block's age is that of its most recently read face, in periods; marks
  // older than half the clock's range are brought forward, so that a mark
  // never wraps round to look recent.
  std::vector<std::pair<int, size_t>> candidates;  // (age, index in list.blocks)
  candidates.reserve(list.blocks.size());
  for (size_t b = 0; b < list.blocks.size(); b++) {
    int age = 128;
    for (size_t i = list.blocks[b].firstTag; i < list.blocks[b].endTag; i++) {
      std::atomic<uint8_t>& mark = faceTouched_[size_t(list.tags[i])];
      int pieceAge = uint8_t(now - mark.load(std::memory_order_relaxed));
      if (pieceAge > 128) {
        mark.store(uint8_t(now - 128), std::memory_order_relaxed);
        pieceAge = 128;
      }
      age = std::min(age, pieceAge);
    }
    candidates.emplace_back(age, b);
  }
  // Oldest first; of equal age, the block filled first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) {
                     return a.first > b.first;
                   });
  std::vector<void*> chosen;
  for (size_t i = 0;
       i < candidates.size() && int64_t(chosen.size() * FaceArena::kBlockBytes) < bytes; i++)
    chosen.push_back(list.blocks[candidates[i].second].base);
  return chosen;
}

void PtexReader::takeOutBlockFaces(const FaceArena::Block& block) {
  for (const FaceArena::Piece& p : block.pieces) {
    // The slot may hold another copy of the face (this piece lost the race
    // to it) or nothing: then it is left as it is.
    PackedFace* face = static_cast<PackedFace*>(p.at);
    const FaceInfo& fi = faceinfo_[size_t(p.tag)];
    const int levelIndex = fi.res.ulog2 - face->res().ulog2;
    Level* l = levelIndex >= 0 && levelIndex < int(levelinfo_.size())
                   ? levels_[levelIndex].load(std::memory_order_acquire)
                   : 0;
    if (!l) continue;
    const size_t index = levelIndex == 0 ? size_t(p.tag) : size_t(rfaceids_[size_t(p.tag)]);
    if (index >= l->fdh.size()) continue;
    const uint8_t* texels = face->data();
    l->packed[index].compare_exchange_strong(texels, 0, std::memory_order_seq_cst);
    FaceDataBase* expected = face;
    l->faces[index].compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
  }
}

bool PtexReader::evictable(const FaceArena::Block& block) const {
  if (faceArena_.inUse(block)) return false;
  for (const FaceArena::Piece& p : block.pieces)
    if (p.tag < 0) return false;
  return true;
}

std::vector<void*> PtexReader::evictBlocks(int64_t bytes, bool& stuck) {
  std::vector<void*> evicted;
  stuck = false;
  if (!faceTouched_ || !faceArena_.serving() || loadedFacesKept()) {
    stuck = true;
    return evicted;
  }
  // The blocks are listed under the I/O lock but aged after it: every reading
  // thread writes the faces' marks, so each mark read is a cache miss, and
  // reading them all under the lock held up every face load of the texture.
  EvictionList list;
  if (!listEvictableBlocks(list)) return evicted;
  const uint8_t now = uint8_t(clock_.load(std::memory_order_relaxed) + 1);
  clock_.store(now, std::memory_order_relaxed);
  // Nothing that can go, now or soon: what is over the limit is elsewhere (in
  // blocks of tiles, in faces too large for blocks, or in the tables).
  stuck = list.blocks.empty() && !list.waiting;
  const std::vector<void*> chosen = chooseBlocksToEvict(list, now, bytes);
  if (chosen.empty()) return evicted;
  int tries = 0;
  while (!ioMutex_.trylock()) {
    if (++tries == kRelockTries) return evicted;
    spinPause();
  }
  // Meanwhile blocks may have gone (pruned) or come back in use; each chosen
  // block still there is checked again. Taken out newest index first, so the
  // indices found stay valid.
  const std::vector<FaceArena::Block>& blocks = faceArena_.blocks();
  std::vector<size_t> indices;
  for (size_t b = 0; b < blocks.size(); b++)
    if (std::find(chosen.begin(), chosen.end(), blocks[b].base) != chosen.end() &&
        evictable(blocks[b])) {
      takeOutBlockFaces(blocks[b]);
      indices.push_back(b);
    }
  for (size_t i = indices.size(); i-- > 0;) evicted.push_back(faceArena_.removeBlock(indices[i]));
  ioMutex_.unlock();
  mem_.handOver(int64_t(evicted.size() * FaceArena::kBlockBytes));
  return evicted;
}

PTEX_NAMESPACE_END
