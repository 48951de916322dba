/*
 * Halves a face's data once in u, in v or in both. reduceFaceData copies a constant, reduces a
 * packed face at once, and for a tiled quad face returns a ReducedTiledFace, which reduces nothing
 * until loadTile is asked for a tile. Both tiled routes end in reduceTiledRegion, which gathers
 * the source texels under a destination block and reduces them. New bytes go onto the shared
 * MemoryCounter as blocks are made, and loadTile takes them off again if another thread published
 * the tile first.
 */
#include "Reduction.h"

#include "PtexUtils.h"

#include <vector>

PTEX_NAMESPACE_BEGIN

namespace {

void applyReduce(ReduceDir dir, const void* src, int sstride, int ures, int vres, void* dst,
                 int dstride, const PixelFormat& fmt) {
  typedef PtexUtils::ReduceFn* Fn;
  // Indexed by the enum's value, so the order here must follow ReduceDir: u, v, tri.
  static const Fn fns[] = {PtexUtils::reduceu, PtexUtils::reducev, PtexUtils::reduceTri};
  fns[int(dir)](src, sstride, ures, vres, dst, dstride, fmt.dt, fmt.nchan);
}

// Source texel range that reduces to the destination range [u0, u0+w) x [v0, v0+h).
struct Region {
  int u0, v0, w, h;
};

Region sourceRegion(ReduceDir dir, Region dst) {
  switch (dir) {
    case ReduceDir::u:
      // A 4 x 4 block at (4, 0) comes from the 8 x 4 source texels at (8, 0).
      return {dst.u0 * 2, dst.v0, dst.w * 2, dst.h};
    case ReduceDir::v:
      return {dst.u0, dst.v0 * 2, dst.w, dst.h * 2};
    default:
      return {dst.u0 * 2, dst.v0 * 2, dst.w * 2, dst.h * 2};
  }
}

// The one pixel shared by every source tile the region touches, or null if they differ
// or any of them is not constant.
const uint8_t* commonConstantPixel(TiledFaceBase* src, Region r, int pixelsize) {
  const Res tr = src->tileRes();
  const uint8_t* common = 0;
  // With tiles 8 texels high, a region of 16 rows from row 8 visits tile rows 1 and 2, and stops
  // at 3 because that starts at row 24, the region's end.
  for (int tv = r.v0 >> tr.vlog2; (tv << tr.vlog2) < r.v0 + r.h; tv++) {
    for (int tu = r.u0 >> tr.ulog2; (tu << tr.ulog2) < r.u0 + r.w; tu++) {
      FaceDataBase* t = src->tile(tv * src->ntilesu() + tu);
      if (!t->isConstant()) return 0;
      const uint8_t* p = static_cast<const uint8_t*>(t->getData());
      if (common && memcmp(common, p, pixelsize) != 0) return 0;
      common = p;
    }
  }
  return common;
}

// Reduces one region of a tiled source into a block of `dstres`.
FaceDataBase* reduceTiledRegion(TiledFaceBase* src, Region dstRegion, Res dstres, ReduceDir dir,
                                const PixelFormat& fmt, MemoryCounter& mem) {
  Region s = sourceRegion(dir, dstRegion);
  if (dir != ReduceDir::tri) {
    if (const uint8_t* pixel = commonConstantPixel(src, s, fmt.pixelsize)) {
      mem.add(ConstantFace::memSize(fmt.pixelsize));
      return new ConstantFace(pixel, fmt.pixelsize);
    }
  }
  std::vector<uint8_t> assembled(size_t(s.w) * s.h * fmt.pixelsize);
  src->copyRegion(s.u0, s.v0, s.w, s.h, assembled.data(), s.w * fmt.pixelsize);
  PackedFace* out = PackedFace::create(dstres, fmt.pixelsize, mem);
  applyReduce(dir, assembled.data(), s.w * fmt.pixelsize, s.w, s.h, out->data(), out->rowBytes(),
              fmt);
  return out;
}

}  // namespace

int64_t reducedMemSize(FaceDataBase* reduced, const PixelFormat& fmt) {
  if (reduced->isConstant()) return ConstantFace::memSize(fmt.pixelsize);
  if (reduced->isTiled()) return ReducedTiledFace::memSize(reduced->res(), reduced->tileRes());
  return PackedFace::memSize(reduced->res(), fmt.pixelsize);
}

FaceDataBase* reduceFaceData(FaceDataBase* src, Res dstres, ReduceDir dir, const PixelFormat& fmt,
                             MemoryCounter& mem) {
  if (src->isConstant()) {
    mem.add(ConstantFace::memSize(fmt.pixelsize));
    return new ConstantFace(src->getData(), fmt.pixelsize);
  }
  const Region whole = {0, 0, dstres.u(), dstres.v()};
  if (src->isTiled()) {
    TiledFaceBase* tiled = static_cast<TiledFaceBase*>(src);
    // Triangles need the whole source: reduceTri reads the inverted child from a mirrored
    // position, which can lie in a tile far from the other three.
    if (dir == ReduceDir::tri) return reduceTiledRegion(tiled, whole, dstres, dir, fmt, mem);
    Res tileres = tiled->tileRes();
    tileres.clamp(dstres);
    // A 16 x 8 face in 8 x 8 tiles reduced in v becomes 16 x 4; its tiles clamp to 8 x 4 and two
    // remain, so it stays tiled.
    if (dstres.ntiles(tileres) == 1) return reduceTiledRegion(tiled, whole, dstres, dir, fmt, mem);
    mem.add(ReducedTiledFace::memSize(dstres, tileres));
    return new ReducedTiledFace(tiled, dstres, tileres, dir, fmt, mem);
  }
  const Res srcres = src->res();
  PackedFace* out = PackedFace::create(dstres, fmt.pixelsize, mem);
  applyReduce(dir, src->getData(), srcres.u() * fmt.pixelsize, srcres.u(), srcres.v(), out->data(),
              out->rowBytes(), fmt);
  return out;
}

ReducedTiledFace::ReducedTiledFace(TiledFaceBase* src, Res res, Res tileres, ReduceDir dir,
                                   const PixelFormat& fmt, MemoryCounter& mem)
    : TiledFaceBase(res, tileres, fmt.pixelsize), src_(src), dir_(dir), fmt_(fmt), mem_(mem) {}

FaceDataBase* ReducedTiledFace::loadTile(int index) {
  // Tiles are numbered row by row: with 4 across, index 6 is column 2 of row 1.
  const int tu = index % ntilesu_, tv = index / ntilesu_;
  const Region r = {tu * tileres_.u(), tv * tileres_.v(), tileres_.u(), tileres_.v()};
  FaceDataBase* tile = reduceTiledRegion(src_, r, tileres_, dir_, fmt_, mem_);
  // Measured before publishing, since a tile that loses the race is deleted and can no longer be
  // asked its size.
  const int64_t bytes = reducedMemSize(tile, fmt_);
  FaceDataBase* kept = publishTile(index, tile);
  // Another thread published its copy first; ours is gone.
  if (kept != tile) mem_.add(-bytes);
  mem_.settle();
  return kept;
}

PTEX_NAMESPACE_END
