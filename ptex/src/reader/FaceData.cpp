#include "FaceData.h"

#include <algorithm>
#include <new>

PTEX_NAMESPACE_BEGIN

ConstantFace::ConstantFace(const void* pixel, int pixelsize, bool temporary)
    : _pixel(new uint8_t[pixelsize > 0 ? pixelsize : 1]()), _pixelsize(pixelsize), _temporary(temporary)
{
    if (pixel && pixelsize > 0) memcpy(_pixel.get(), pixel, pixelsize);
}

namespace {

// A packed face in an arena's block: deleting it frees nothing, the arena frees its
// blocks together.
class ArenaPackedFace final : public PackedFace {
public:
    ArenaPackedFace(Res res, int pixelsize) : PackedFace(res, pixelsize) {}
    static void operator delete(void*) {}
};
static_assert(sizeof(ArenaPackedFace) == sizeof(PackedFace), "texels follow either kind at one offset");

} // namespace

PackedFace* PackedFace::create(Res res, int pixelsize, MemoryCounter& mem, FaceArena* arena)
{
    const int64_t bytes = memSize(res, pixelsize);
    if (arena) {
        int64_t reserved = 0;
        void* piece = arena->allocate(size_t(bytes), reserved);
        mem.add(reserved);
        if (piece) return new (piece) ArenaPackedFace(res, pixelsize);
    }
    void* block = ::operator new(size_t(bytes));
    mem.add(bytes);
    return new (block) PackedFace(res, pixelsize);
}

void PackedFace::getPixel(int u, int v, void* result)
{
    // Out-of-range texels read as zero rather than outside the image.
    if (unsigned(u) >= unsigned(_res.u()) || unsigned(v) >= unsigned(_res.v())) {
        memset(result, 0, _pixelsize);
        return;
    }
    memcpy(result, data() + (size_t(v) * _res.u() + u) * _pixelsize, _pixelsize);
}

TiledFaceBase::TiledFaceBase(Res res, Res tileres, int pixelsize)
    : _res(res), _tileres(tileres), _pixelsize(pixelsize), _ntilesu(res.ntilesu(tileres)),
      _ntilesv(res.ntilesv(tileres)), _tiles(new std::atomic<FaceDataBase*>[size_t(_ntilesu) * _ntilesv])
{
    for (int i = 0; i < ntiles(); i++) _tiles[i].store(0, std::memory_order_relaxed);
}

TiledFaceBase::~TiledFaceBase()
{
    for (int i = 0; i < ntiles(); i++) delete _tiles[i].load(std::memory_order_relaxed);
}

void TiledFaceBase::getPixel(int u, int v, void* result)
{
    if (unsigned(u) >= unsigned(_res.u()) || unsigned(v) >= unsigned(_res.v())) {
        memset(result, 0, _pixelsize);
        return;
    }
    int tu = u >> _tileres.ulog2;
    int tv = v >> _tileres.vlog2;
    tile(tv * _ntilesu + tu)->getPixel(u - (tu << _tileres.ulog2), v - (tv << _tileres.vlog2), result);
}

PtexFaceData* TiledFaceBase::getTile(int index)
{
    if (index < 0 || index >= ntiles()) return 0;
    return tile(index);
}

FaceDataBase* TiledFaceBase::publishTile(int index, FaceDataBase* tile)
{
    FaceDataBase* expected = 0;
    if (_tiles[index].compare_exchange_strong(expected, tile, std::memory_order_acq_rel)) return tile;
    delete tile;
    return expected;
}

void TiledFaceBase::copyRegion(int u0, int v0, int w, int h, uint8_t* dst, int dstride)
{
    const int tw = _tileres.u(), th = _tileres.v();
    for (int tv = v0 / th; tv * th < v0 + h; tv++) {
        for (int tu = u0 / tw; tu * tw < u0 + w; tu++) {
            FaceDataBase* t = tile(tv * _ntilesu + tu);
            // Overlap of this tile with the region, in face texels.
            int ua = std::max(u0, tu * tw), ub = std::min(u0 + w, (tu + 1) * tw);
            int va = std::max(v0, tv * th), vb = std::min(v0 + h, (tv + 1) * th);
            const int rowbytes = (ub - ua) * _pixelsize;
            for (int v = va; v < vb; v++) {
                uint8_t* out = dst + ptrdiff_t(v - v0) * dstride + ptrdiff_t(ua - u0) * _pixelsize;
                if (t->isConstant()) {
                    const uint8_t* pixel = static_cast<const uint8_t*>(t->getData());
                    for (int u = ua; u < ub; u++, out += _pixelsize) memcpy(out, pixel, _pixelsize);
                } else if (t->isTiled()) {
                    for (int u = ua; u < ub; u++, out += _pixelsize)
                        t->getPixel(u - tu * tw, v - tv * th, out);
                } else {
                    const uint8_t* in = static_cast<const uint8_t*>(t->getData()) +
                                        (size_t(v - tv * th) * tw + (ua - tu * tw)) * _pixelsize;
                    memcpy(out, in, rowbytes);
                }
            }
        }
    }
}

PTEX_NAMESPACE_END
