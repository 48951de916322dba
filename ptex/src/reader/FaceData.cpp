/*
 * Builds and reads the face objects that hold texels in memory. A packed face is made in two
 * steps, memory first and object second, and the memory's origin decides which class is placed
 * there and so what deleting it does. A tiled face starts as a grid of null pointers; pixel reads
 * and region copies go through tile(), which loads what is absent, and publishTile settles races
 * between loading threads.
 */
#include "FaceData.h"

#include <algorithm>
#include <new>

PTEX_NAMESPACE_BEGIN

ConstantFace::ConstantFace(const void* pixel, int pixelsize, bool temporary)
    : pixel_(new uint8_t[pixelsize > 0 ? pixelsize : 1]()),
      pixelsize_(pixelsize),
      temporary_(temporary) {
  // With no source pixel the buffer keeps the zeros it was created with.
  if (pixel && pixelsize > 0) memcpy(pixel_.get(), pixel, pixelsize);
}

namespace {

// A packed face in an arena's block: deleting it frees nothing, the arena frees its
// blocks together.
class ArenaPackedFace final : public PackedFace {
 public:
  ArenaPackedFace(Res res, int pixelsize) : PackedFace(res, pixelsize) {}
  // The virtual destructor makes a delete through FaceDataBase end up here, so owners need not
  // know where a face lives.
  static void operator delete(void*) {}
  bool inArena() const override { return true; }
};
static_assert(sizeof(ArenaPackedFace) == sizeof(PackedFace),
              "texels follow either kind at one offset");

}  // namespace

PackedFace* PackedFace::create(Res res, int pixelsize, MemoryCounter& mem, FaceArena* arena,
                               int tag) {
  return place(allocate(res, pixelsize, mem, arena, tag), res, pixelsize);
}

PackedFace::Memory PackedFace::allocate(Res res, int pixelsize, MemoryCounter& mem,
                                        FaceArena* arena, int tag) {
  const int64_t bytes = memSize(res, pixelsize);
  Memory memory;
  if (arena) {
    int64_t reserved = 0;
    // On refusal both the piece and `pending` stay null, so the heap memory taken below is not
    // mistaken for an arena piece.
    memory.piece = arena->allocate(size_t(bytes), reserved, tag, &memory.pending);
    // Only a new block adds to the counts: a read-modify-write of nothing would
    // still take the counters' line from the thread that wrote it last.
    if (reserved) mem.add(reserved);
    if (memory.piece) return memory;
  }
  memory.piece = ::operator new(size_t(bytes));
  mem.add(bytes);
  return memory;
}

PackedFace* PackedFace::place(Memory memory, Res res, int pixelsize) {
  if (memory.inArena()) return new (memory.piece) ArenaPackedFace(res, pixelsize);
  return new (memory.piece) PackedFace(res, pixelsize);
}

void PackedFace::getPixel(int u, int v, void* result) {
  // Out-of-range texels read as zero rather than outside the image.
  if (unsigned(u) >= unsigned(res_.u()) || unsigned(v) >= unsigned(res_.v())) {
    memset(result, 0, pixelsize_);
    return;
  }
  memcpy(result, data() + (size_t(v) * res_.u() + u) * pixelsize_, pixelsize_);
}

TiledFaceBase::TiledFaceBase(Res res, Res tileres, int pixelsize)
    : res_(res),
      tileres_(tileres),
      pixelsize_(pixelsize),
      ntilesu_(res.ntilesu(tileres)),
      ntilesv_(res.ntilesv(tileres)),
      tiles_(new std::atomic<FaceDataBase*>[size_t(ntilesu_) * ntilesv_]) {
  // Null means not loaded yet, which is what tile() tests.
  for (int i = 0; i < ntiles(); i++) tiles_[i].store(0, std::memory_order_relaxed);
}

TiledFaceBase::~TiledFaceBase() {
  // Relaxed loads suffice only because no other thread may still use the face here.
  for (int i = 0; i < ntiles(); i++) delete tiles_[i].load(std::memory_order_relaxed);
}

void TiledFaceBase::getPixel(int u, int v, void* result) {
  if (unsigned(u) >= unsigned(res_.u()) || unsigned(v) >= unsigned(res_.v())) {
    memset(result, 0, pixelsize_);
    return;
  }
  // With 16-texel tiles (ulog2 4), u = 37 falls in tile column 2, at 37 - 32 = 5 within it.
  int tu = u >> tileres_.ulog2;
  int tv = v >> tileres_.vlog2;
  tile(tv * ntilesu_ + tu)
      ->getPixel(u - (tu << tileres_.ulog2), v - (tv << tileres_.vlog2), result);
}

PtexFaceData* TiledFaceBase::getTile(int index) {
  if (index < 0 || index >= ntiles()) return 0;
  return tile(index);
}

FaceDataBase* TiledFaceBase::publishTile(int index, FaceDataBase* tile) {
  FaceDataBase* expected = 0;
  // The release half makes the tile's contents visible to the acquire load in tile(). On failure
  // `expected` receives the winner, and the caller's own tile is deleted, so it must not be used
  // again.
  if (tiles_[index].compare_exchange_strong(expected, tile, std::memory_order_acq_rel)) return tile;
  delete tile;
  return expected;
}

void TiledFaceBase::copyRegion(int u0, int v0, int w, int h, uint8_t* dst, int dstride) {
  const int tw = tileres_.u(), th = tileres_.v();
  for (int tv = v0 / th; tv * th < v0 + h; tv++) {
    for (int tu = u0 / tw; tu * tw < u0 + w; tu++) {
      FaceDataBase* t = tile(tv * ntilesu_ + tu);
      // Overlap of this tile with the region, in face texels.
      int ua = std::max(u0, tu * tw), ub = std::min(u0 + w, (tu + 1) * tw);
      int va = std::max(v0, tv * th), vb = std::min(v0 + h, (tv + 1) * th);
      const int rowbytes = (ub - ua) * pixelsize_;
      for (int v = va; v < vb; v++) {
        uint8_t* out = dst + ptrdiff_t(v - v0) * dstride + ptrdiff_t(ua - u0) * pixelsize_;
        if (t->isConstant()) {
          const uint8_t* pixel = static_cast<const uint8_t*>(t->getData());
          for (int u = ua; u < ub; u++, out += pixelsize_) memcpy(out, pixel, pixelsize_);
        } else if (t->isTiled()) {
          // A tiled tile has no single buffer (getData returns null), so its texels are fetched
          // one at a time.
          for (int u = ua; u < ub; u++, out += pixelsize_)
            t->getPixel(u - tu * tw, v - tv * th, out);
        } else {
          // Rows are tw texels apart, so a packed tile must have the full tile width.
          const uint8_t* in = static_cast<const uint8_t*>(t->getData()) +
                              (size_t(v - tv * th) * tw + (ua - tu * tw)) * pixelsize_;
          memcpy(out, in, rowbytes);
        }
      }
    }
  }
}

PTEX_NAMESPACE_END
