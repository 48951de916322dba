#pragma once

// The PtexFaceData objects a reader hands out: a constant pixel, a packed image,
// and tiled images whose tiles are produced on first use.

#include "FaceArena.h"
#include "Ptexture.h"

#include <atomic>
#include <memory>

PTEX_NAMESPACE_BEGIN

// The bytes all textures of one owner (a cache) hold, and the limit on them.
class MemoryBudget {
 public:
  std::atomic<int64_t> bytes{0};
  // Of those, bytes already taken out of use and waiting to be freed: freeing
  // more for them would only take data still read.
  std::atomic<int64_t> waiting{0};
  int64_t limit = 0;  // 0: none
  // Past the limit, has the owner free what it can before the caller goes on.
  // Only for callers that hold no lock of the library: freeing takes the
  // owner's locks, and then those of other textures.
  void settle() {
    if (limit &&
        bytes.load(std::memory_order_relaxed) - waiting.load(std::memory_order_relaxed) > limit)
      overLimit();
  }

 protected:
  ~MemoryBudget() {}
  virtual void overLimit() = 0;
};

// Bytes allocated for one texture's data, shared by every object it owns.
class MemoryCounter {
 public:
  explicit MemoryCounter(MemoryBudget* budget = 0) : budget_(budget) {}
  void add(int64_t bytes) {
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
    if (budget_) budget_->bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // Bytes that leave this count but stay in the owner's, which frees them later.
  void handOver(int64_t bytes) { bytes_.fetch_sub(bytes, std::memory_order_relaxed); }
  // See MemoryBudget::settle: after a load, where no lock is held.
  void settle() {
    if (budget_) budget_->settle();
  }

 private:
  std::atomic<int64_t> bytes_{0};
  MemoryBudget* budget_;
};

struct PixelFormat {
  DataType dt;
  int nchan;
  int pixelsize;
};

// Base of every face data object; owners delete through it.
class FaceDataBase : public PtexFaceData {
 public:
  ~FaceDataBase() override {}
};

class ConstantFace final : public FaceDataBase {
 public:
  // `temporary` objects delete themselves on release; others belong to their texture.
  ConstantFace(const void* pixel, int pixelsize, bool temporary = false);

  void release() override {
    if (temporary_) delete this;
  }
  bool isConstant() override { return true; }
  Res res() override { return Res(0, 0); }
  void getPixel(int, int, void* result) override { memcpy(result, pixel_.get(), pixelsize_); }
  void* getData() override { return pixel_.get(); }
  bool isTiled() override { return false; }
  Res tileRes() override { return Res(0, 0); }
  PtexFaceData* getTile(int) override { return 0; }

  const uint8_t* pixel() const { return pixel_.get(); }
  static int64_t memSize(int pixelsize) { return int64_t(sizeof(ConstantFace)) + pixelsize; }

 private:
  std::unique_ptr<uint8_t[]> pixel_;
  int pixelsize_;
  bool temporary_;
};

class PackedFace : public FaceDataBase {
 public:
  // Uninitialised texels of `res`, to be filled by the creator, with their bytes
  // added to `mem`. They follow the object in the same allocation, so their address
  // is the object's plus a constant: a filter reading a face not in cache waits for
  // one memory fetch (object and texels requested together), not for the object
  // and then the texels. With an `arena`, the allocation comes from it when it
  // serves the size, and `mem` grows by the blocks it takes instead; `tag` goes
  // with the piece (FaceArena::Piece).
  static PackedFace* create(Res res, int pixelsize, MemoryCounter& mem, FaceArena* arena = 0,
                            int tag = -1);
  // create in two steps, so that a caller can take the memory under a lock and make
  // the face after it: the first write to memory fresh from the system can fault in
  // a whole huge page, which takes milliseconds. `pending` is the arena block's
  // count of pieces being filled in (FaceArena::allocate), null for the heap.
  struct Memory {
    void* piece = 0;
    std::atomic<int>* pending = 0;
    bool inArena() const { return pending != 0; }
  };
  static Memory allocate(Res res, int pixelsize, MemoryCounter& mem, FaceArena* arena, int tag);
  static PackedFace* place(Memory memory, Res res, int pixelsize);
  // Placed in an arena block: deleting it frees nothing, and it is gone with its block.
  virtual bool inArena() const { return false; }
  static void operator delete(void* block) { ::operator delete(block); }

  void release() override {}
  bool isConstant() override { return false; }
  Res res() override { return res_; }
  void getPixel(int u, int v, void* result) override;
  void* getData() override { return data(); }
  bool isTiled() override { return false; }
  Res tileRes() override { return res_; }
  PtexFaceData* getTile(int) override { return 0; }

  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + texelOffset(); }
  int rowBytes() const { return res_.u() * pixelsize_; }
  static int64_t memSize(Res res, int pixelsize) {
    return int64_t(texelOffset()) + int64_t(res.size()) * pixelsize;
  }

 protected:
  PackedFace(Res res, int pixelsize) : res_(res), pixelsize_(pixelsize) {}

 private:
  // Texels start 16-byte aligned, as an array allocation would place them.
  static size_t texelOffset() { return (sizeof(PackedFace) + 15) & ~size_t(15); }

  Res res_;
  int pixelsize_;
};

// A face stored as a grid of tiles, v-major; each tile is made by loadTile on first use
// and published atomically, so concurrent readers see either nothing or a finished tile.
class TiledFaceBase : public FaceDataBase {
 public:
  TiledFaceBase(Res res, Res tileres, int pixelsize);
  ~TiledFaceBase() override;

  void release() override {}
  bool isConstant() override { return false; }
  Res res() override { return res_; }
  void getPixel(int u, int v, void* result) override;
  void* getData() override { return 0; }
  bool isTiled() override { return true; }
  Res tileRes() override { return tileres_; }
  PtexFaceData* getTile(int tile) override;

  int ntilesu() const { return ntilesu_; }
  int ntilesv() const { return ntilesv_; }
  int ntiles() const { return ntilesu_ * ntilesv_; }
  // The tile, loading it if needed; never null (an error tile on failure).
  FaceDataBase* tile(int index) {
    FaceDataBase* t = tiles_[index].load(std::memory_order_acquire);
    return t ? t : loadTile(index);
  }
  // Copies texels [u0, u0+w) x [v0, v0+h) into dst (rows `dstride` bytes apart).
  void copyRegion(int u0, int v0, int w, int h, uint8_t* dst, int dstride);

  static int64_t memSize(Res res, Res tileres) {
    return int64_t(sizeof(TiledFaceBase)) + int64_t(res.ntiles(tileres)) * sizeof(void*);
  }

 protected:
  virtual FaceDataBase* loadTile(int index) = 0;
  // Stores a new tile unless another thread got there first; returns the winner.
  FaceDataBase* publishTile(int index, FaceDataBase* tile);
  FaceDataBase* loadedTile(int index) { return tiles_[index].load(std::memory_order_acquire); }

  Res res_;
  Res tileres_;
  int pixelsize_;
  int ntilesu_;
  int ntilesv_;
  std::unique_ptr<std::atomic<FaceDataBase*>[]> tiles_;
};

PTEX_NAMESPACE_END
