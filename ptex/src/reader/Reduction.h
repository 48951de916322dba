#pragma once

// On-demand reductions: one halving of a face's data in u, in v, or (triangles) both.

#include "FaceData.h"

PTEX_NAMESPACE_BEGIN

enum class ReduceDir { u, v, tri };

// The data of `src` reduced once in `dir` to `dstres`. Constant data stays constant;
// tiled quad data stays tiled unless the result is a single tile; tiled triangle data
// is assembled first. The result belongs to the caller (counted in `mem`).
FaceDataBase* reduceFaceData(FaceDataBase* src, Res dstres, ReduceDir dir, const PixelFormat& fmt,
                             MemoryCounter& mem);

// The bytes reduceFaceData counted for one of its results: taken off the count
// again when the result loses the race to be published and is deleted.
int64_t reducedMemSize(FaceDataBase* reduced, const PixelFormat& fmt);

// A reduction of a tiled face whose tiles are each made from the source tiles they cover.
class ReducedTiledFace final : public TiledFaceBase {
 public:
  ReducedTiledFace(TiledFaceBase* src, Res res, Res tileres, ReduceDir dir, const PixelFormat& fmt,
                   MemoryCounter& mem);
  // The bytes such a face of `res` in tiles of `tileres` takes; its tiles are
  // counted as each is made.
  static int64_t memSize(Res res, Res tileres) {
    return TiledFaceBase::memSize(res, tileres) + int64_t(sizeof(ReducedTiledFace));
  }

 protected:
  FaceDataBase* loadTile(int index) override;

 private:
  TiledFaceBase* src_;  // owned by the same texture, lives as long as this
  ReduceDir dir_;
  PixelFormat fmt_;
  MemoryCounter& mem_;
};

PTEX_NAMESPACE_END
