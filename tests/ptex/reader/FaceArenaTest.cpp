// The arena that holds large textures' face texels: what it serves, that its pieces
// never overlap, and that a reader using it reads back, prunes and reloads the
// texels it was given.
#include "reader/FaceArena.h"
#include "reader/PtexReader.h"

#include "GeneratedTexture.h"
#include "ScratchFolder.h"

#include <Ptexture.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ptex::FaceArena;

TEST(FaceArena, ServesOnlyLargeTexturesAndModestPieces) {
  struct Case {
    int64_t texture;
    size_t piece;
    bool served;
  } const cases[] = {
      {FaceArena::kSmallestTexture - 1, 1024, false},
      {FaceArena::kSmallestTexture, 1024, true},
      {FaceArena::kSmallestTexture, 0, false},
      {FaceArena::kSmallestTexture, FaceArena::kLargestPiece, true},
      {FaceArena::kSmallestTexture, FaceArena::kLargestPiece + 1, false},
  };
  for (const Case& c : cases) {
    FaceArena arena;
    arena.planFor(c.texture);
    int64_t reserved = 0;
    void* piece = arena.allocate(c.piece, reserved);
    EXPECT_EQ(piece != nullptr, c.served) << "texture " << c.texture << " piece " << c.piece;
    EXPECT_EQ(reserved, c.served ? int64_t(FaceArena::kBlockBytes) : 0);
  }
}

TEST(FaceArena, PiecesAreAlignedApartAndCountedByBlock) {
  FaceArena arena;
  arena.planFor(FaceArena::kSmallestTexture);
  for (int round = 0; round < 2; round++) {  // the second after releaseAll
    int64_t reserved = 0;
    std::vector<std::pair<uint8_t*, size_t>> pieces;
    size_t total = 0;
    for (int i = 0; total < 3 * FaceArena::kBlockBytes; i++) {
      const size_t bytes = size_t(1) << (4 + i % 15);  // 16 bytes to 256 KB
      auto* p = static_cast<uint8_t*>(arena.allocate(bytes, reserved));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(uintptr_t(p) % 16, 0u);
      memset(p, i & 0xff, bytes);
      pieces.push_back({p, bytes});
      total += bytes;
    }
    for (size_t i = 0; i < pieces.size(); i++)
      for (size_t b = 0; b < pieces[i].second; b++)
        ASSERT_EQ(pieces[i].first[b], uint8_t(i & 0xff)) << "piece " << i << " was overwritten";
    EXPECT_EQ(reserved % int64_t(FaceArena::kBlockBytes), 0);
    EXPECT_GE(reserved, int64_t(total));
    EXPECT_LE(reserved, int64_t(total) + 2 * int64_t(FaceArena::kBlockBytes));
    arena.releaseAll();
  }
}

TEST(FaceArena, PackedFacesInItAreCountedByBlockAndNotFreedAlone) {
  FaceArena arena;
  arena.planFor(FaceArena::kSmallestTexture);
  Ptex::MemoryCounter mem;
  const Ptex::Res res(6, 6);
  Ptex::PackedFace* first = Ptex::PackedFace::create(res, 4, mem, &arena);
  EXPECT_EQ(mem.bytes(), int64_t(FaceArena::kBlockBytes));
  Ptex::PackedFace* second = Ptex::PackedFace::create(res, 4, mem, &arena);
  EXPECT_EQ(mem.bytes(), int64_t(FaceArena::kBlockBytes));
  memset(first->data(), 1, 4 << 12);
  memset(second->data(), 2, 4 << 12);
  EXPECT_EQ(first->data()[(4 << 12) - 1], 1);
  delete first;  // a heap free of arena memory would be caught by the sanitizers
  delete second;
  Ptex::PackedFace* onHeap = Ptex::PackedFace::create(res, 4, mem);
  EXPECT_EQ(mem.bytes(), int64_t(FaceArena::kBlockBytes) + Ptex::PackedFace::memSize(res, 4));
  delete onHeap;
  arena.releaseAll();
}

TEST(FaceArena, BlocksRecordTheirPiecesAndLeaveOneByOne) {
  FaceArena arena;
  arena.planFor(FaceArena::kSmallestTexture);
  int64_t reserved = 0;
  const size_t bytes = FaceArena::kLargestPiece;  // a few a block
  std::vector<void*> pieces;
  std::vector<std::atomic<int>*> pendingCounts;
  for (int tag = 0; arena.blocks().size() < 3; tag++) {
    std::atomic<int>* pending = nullptr;
    pieces.push_back(arena.allocate(bytes, reserved, tag, &pending));
    pendingCounts.push_back(pending);
  }
  const std::vector<FaceArena::Block>& blocks = arena.blocks();
  size_t seen = 0;
  for (const FaceArena::Block& b : blocks) {
    for (const FaceArena::Piece& p : b.pieces) {
      EXPECT_EQ(p.at, pieces[seen]);
      EXPECT_EQ(p.tag, int(seen));
      EXPECT_EQ(uintptr_t(p.at) & ~uintptr_t(FaceArena::kBlockBytes - 1), uintptr_t(b.base));
      EXPECT_EQ(pendingCounts[seen], b.pending.get());
      seen++;
    }
  }
  EXPECT_EQ(seen, pieces.size());
  // A block is in use while a piece of it is filled in.
  EXPECT_FALSE(arena.inUse(blocks[0]));
  pendingCounts[0]->fetch_add(1);
  EXPECT_TRUE(arena.inUse(blocks[0]));
  pendingCounts[0]->fetch_sub(1);
  EXPECT_FALSE(arena.inUse(blocks[0]));
  // A block taken out leaves the others, and their pieces, as they were.
  void* second = blocks[1].base;
  const size_t thirdPieces = blocks[2].pieces.size();
  std::vector<void*> removed{arena.removeBlock(0)};
  ASSERT_EQ(arena.blocks().size(), 2u);
  EXPECT_EQ(arena.blocks()[0].base, second);
  EXPECT_EQ(arena.blocks()[1].pieces.size(), thirdPieces);
  // The block still carved from, taken out, is carved no further.
  removed.push_back(arena.removeBlock(1));
  arena.allocate(bytes, reserved);
  ASSERT_EQ(arena.blocks().size(), 2u);
  EXPECT_NE(arena.blocks()[1].base, removed.back());
  FaceArena::releaseBlocks(removed, nullptr);
  arena.releaseAll();
}

TEST(FaceArena, ThreadsOfALargeTextureCarveFromBlocksOfTheirOwn) {
  // Large enough for a cursor per thread: each of two threads fills a block of its own.
  FaceArena arena;
  arena.planFor(int64_t(FaceArena::kMaxCursors) * 8 * int64_t(FaceArena::kBlockBytes));
  int64_t reserved = 0;
  void* pieces[2][2];
  for (int t = 0; t < 2; t++) {
    std::thread([&] {
      for (void*& piece : pieces[t]) piece = arena.allocate(1024, reserved);
    }).join();
  }
  const auto blockOf = [](void* p) {
    return uintptr_t(p) & ~uintptr_t(FaceArena::kBlockBytes - 1);
  };
  EXPECT_EQ(blockOf(pieces[0][0]), blockOf(pieces[0][1]));
  EXPECT_EQ(blockOf(pieces[1][0]), blockOf(pieces[1][1]));
  EXPECT_NE(blockOf(pieces[0][0]), blockOf(pieces[1][0]));
  EXPECT_EQ(reserved, 2 * int64_t(FaceArena::kBlockBytes));
  arena.releaseAll();
}

// 80 faces of 128 x 128 RGBA (5 MB, enough for the arena), every fifth one constant.
constexpr int kFaces = 80;
constexpr int kLog2 = 7;

uint8_t texel(int face, size_t i) {
  return face % 5 == 4 ? uint8_t(face) : uint8_t(i * 7 + face * 31);
}

std::string writeLargeTexture(const quilt::test::ScratchFolder& folder) {
  const std::string path = folder.file("face-arena.ptx");
  EXPECT_EQ(quilt::test::writeRgbaTexture(path, kFaces, kLog2, texel), "");
  return path;
}

void expectAllTexels(PtexTexture* tx) {
  const size_t bytes = size_t(4) << (2 * kLog2);
  for (int f = 0; f < kFaces; f++) {
    PtexFaceData* d = tx->getData(f);
    ASSERT_NE(d, nullptr);
    const auto* got = static_cast<const uint8_t*>(d->getData());
    const size_t count = d->isConstant() ? 4 : bytes;
    for (size_t i = 0; i < count; i++)
      ASSERT_EQ(got[i], texel(f, i)) << "face " << f << " byte " << i;
    d->release();
  }
}

TEST(FaceArena, LargeTextureReadsBackPrunesAndReloads) {
  const quilt::test::ScratchFolder folder;
  const std::string path = writeLargeTexture(folder);
  Ptex::String error;
  PtexTexture* tx = PtexTexture::open(path.c_str(), error);
  ASSERT_NE(tx, nullptr) << error.c_str();
  auto* reader = dynamic_cast<Ptex::PtexReader*>(tx);
  ASSERT_NE(reader, nullptr);
  const int64_t opened = reader->memUsed();

  // The texels are counted as the arena's blocks, which prune gives back.
  const int64_t texelBytes = int64_t(kFaces - kFaces / 5) * (int64_t(4) << (2 * kLog2));
  for (int load = 0; load < 2; load++) {
    expectAllTexels(tx);
    const int64_t loaded = reader->memUsed();
    reader->prune();
    const int64_t freed = loaded - reader->memUsed();
    const int64_t blocks =
        freed / int64_t(FaceArena::kBlockBytes) * int64_t(FaceArena::kBlockBytes);
    EXPECT_GE(blocks, texelBytes);
    EXPECT_LE(blocks, texelBytes + 2 * int64_t(FaceArena::kBlockBytes));
    EXPECT_LT(freed - blocks, 64 * 1024) << "beyond the blocks, only the levels' tables";
    EXPECT_LT(reader->memUsed(), opened + 64 * kFaces);  // what stays: constant faces' objects
  }
  tx->release();
}

// Faces are loaded into the arena by whichever thread asks first; every thread
// must see every face whole.
TEST(FaceArena, LargeTextureLoadsFromManyThreads) {
  const quilt::test::ScratchFolder folder;
  const std::string path = writeLargeTexture(folder);
  Ptex::String error;
  PtexTexture* tx = PtexTexture::open(path.c_str(), error);
  ASSERT_NE(tx, nullptr) << error.c_str();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) threads.emplace_back([tx] { expectAllTexels(tx); });
  for (std::thread& t : threads) t.join();
  tx->release();
}

}  // namespace
