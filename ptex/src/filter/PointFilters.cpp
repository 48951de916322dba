#include "PointFilters.h"

#include "FaceChecks.h"
#include "FilterMath.h"
#include "TexelAccumulation.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

// int(x) clamped to [0, size - 1], defined for every float (NaN gives 0).
int texelIndex(float x, int size)
{
    if (!(x > 0.0f)) return 0;
    if (x >= float(size)) return size - 1;
    return int(x);
}

// result[0, n) = 0, the common counts in plain stores rather than a call to memset.
void clearChannels(float* result, int n)
{
    switch (n) {
    case 4: result[3] = 0.0f; [[fallthrough]];
    case 3: result[2] = 0.0f; [[fallthrough]];
    case 2: result[1] = 0.0f; [[fallthrough]];
    case 1: result[0] = 0.0f; return;
    }
    for (int i = 0; i < n; i++) result[i] = 0.0f;
}

// Texel (i, j) of a packed image with rows of rowTexels texels.
const void* texelOf(const void* texels, int rowTexels, int i, int j, size_t pixelSize)
{
    return static_cast<const char*>(texels) + (size_t(j) * size_t(rowTexels) + size_t(i)) * pixelSize;
}

// Address of texel (i, j) of untiled data, or null if the data does not hold it.
const void* packedTexel(PtexFaceData* d, int i, int j, size_t pixelSize)
{
    if (d->isConstant()) return d->getData();
    Ptex::Res res = d->res();
    const void* texels = d->getData();
    if (!texels || d->isTiled() || i >= res.u() || j >= res.v()) return nullptr;
    return texelOf(texels, res.u(), i, j, pixelSize);
}

// Address of texel (i, j) of full-resolution face data, tiled or not. `tile`
// is set when a tile had to be fetched; the caller releases it.
const void* texelAddress(PtexFaceData* d, int i, int j, size_t pixelSize, PtexFaceData*& tile)
{
    tile = nullptr;
    if (!d->isTiled()) return packedTexel(d, i, j, pixelSize);
    Ptex::Res res = d->res();
    Ptex::Res tr = d->tileRes();
    if (tr.ulog2 < 0 || tr.vlog2 < 0 || tr.ulog2 > res.ulog2 || tr.vlog2 > res.vlog2) return nullptr;
    if (i >= res.u() || j >= res.v()) return nullptr;
    int tu = i >> tr.ulog2, tv = j >> tr.vlog2;
    tile = d->getTile(tv * res.ntilesu(tr) + tu);
    if (!tile) return nullptr;
    return packedTexel(tile, i - (tu << tr.ulog2), j - (tv << tr.vlog2), pixelSize);
}

} // namespace

void PointFilter::release() { parkOrDelete(); }

void PointFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u, float v,
                       float, float, float, float, float, float)
{
    if (nchannels <= 0) return;
    if (faceid < 0 || faceid >= _numFaces) return;
    // Requested channels the texture does not have come back as 0.
    clearChannels(result, nchannels);
    int n = firstchan < 0 ? 0 : mini(nchannels, _numChannels - firstchan);
    if (n <= 0) return;

    _faces.bind(_numFaces);
    const Ptex::FaceInfo& f = _faces.info(faceid);
    if (!isUsableRes(f.res)) return;
    int i, j;
    if (_triangles) {
        int res = f.res.u();
        float ut = u * float(res), vt = v * float(res);
        i = texelIndex(ut, res);
        j = texelIndex(vt, res);
        // The upper-right (inverted) half of a cell is stored mirrored.
        if (!((ut - float(i)) + (vt - float(j)) <= 1.0f)) {
            int mi = res - 1 - j;
            j = res - 1 - i;
            i = mi;
        }
        // A damaged triangle face that is not square has fewer rows than its
        // cells index; such a texel reads as 0, as through the face object.
        if (j >= f.res.v()) return;
    } else {
        i = texelIndex(u * float(f.res.u()), f.res.u());
        j = texelIndex(v * float(f.res.v()), f.res.v());
    }

    const ChannelRange channels{firstchan, n, _numChannels};
    const size_t pixelSize = size_t(_numChannels) * size_t(DataSize(_dt));
    // A loaded face held as one packed image is read from the reader's table,
    // with no face object to fetch and release.
    if (const void* texels = _faces.packedTexels(faceid, f.res)) {
        convertPixel(result, texelOf(texels, f.res.u(), i, j, pixelSize), _dt, channels);
        return;
    }
    PtexFaceData* d = _faces.texture()->getData(faceid);
    if (!d) return;
    PtexFaceData* tile = nullptr;
    const void* pixel = texelAddress(d, i, j, pixelSize, tile);
    if (pixel) convertPixel(result, pixel, _dt, channels);
    if (tile) tile->release();
    d->release();
}

} // namespace Filtering

PTEX_NAMESPACE_END
