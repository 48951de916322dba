#include "PointFilters.h"

#include "FaceRecordChecks.h"
#include "FilterMath.h"
#include "TexelAccumulation.h"

#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

// int(x) clamped to [0, size - 1], defined for every float (NaN gives 0).
// Clamped as a float first, with no branches: a renderer's lookups fall just
// outside [0, 1] often enough that branches on it would be mispredicted on
// many samples. (A size is at most 2^20, so size - 1 is exact as a float.)
int texelIndex(float x, int size) {
  const float high = float(size - 1);
#if defined(__SSE2__)
  // maxss and minss give their second operand unless the first compares
  // greater (less): x > 0 ? x : 0, then c < high ? c : high.
  // (Broadcasts rather than _mm_set_ss, whose zeroed upper lanes cost moves.)
  const __m128 c = _mm_min_ss(_mm_max_ss(_mm_set1_ps(x), _mm_setzero_ps()), _mm_set1_ps(high));
  return _mm_cvttss_si32(c);
#else
  float c = x > 0.0f ? x : 0.0f;  // NaN and -0 give 0
  c = c < high ? c : high;
  return int(c);
#endif
}

// result[0, n) = 0, the common counts in plain stores rather than a call to memset.
void clearChannels(float* result, int n) {
  switch (n) {
    case 4:
      result[3] = 0.0f;
      [[fallthrough]];
    case 3:
      result[2] = 0.0f;
      [[fallthrough]];
    case 2:
      result[1] = 0.0f;
      [[fallthrough]];
    case 1:
      result[0] = 0.0f;
      [[fallthrough]];
    case 0:
      return;
  }
  for (int i = 0; i < n; i++) result[i] = 0.0f;
}

// result[0, n) = values[0, n), likewise, the first two channels in one store:
// a caller that reads them back as a pair then gets them from one store rather
// than waiting for two separate ones to reach the cache.
PTEX_FILTER_ALWAYS_INLINE void copyChannels(float* result, const float* values, int n) {
  switch (n) {
    case 4:
      std::memcpy(result, values, 4 * sizeof(float));
      return;
    case 3:
      std::memcpy(result + 2, values + 2, sizeof(float));
      [[fallthrough]];
    case 2:
      std::memcpy(result, values, 2 * sizeof(float));
      return;
    case 1:
      result[0] = values[0];
      return;
  }
  for (int i = 0; i < n; i++) result[i] = values[i];
}

// Texel (i, j) of a packed image with rows of rowTexels texels.
const void* texelOf(const void* texels, int rowTexels, int i, int j, size_t pixelSize) {
  return static_cast<const char*>(texels) + (size_t(j) * size_t(rowTexels) + size_t(i)) * pixelSize;
}

// Address of texel (i, j) of untiled data, or null if the data does not hold it.
const void* packedTexel(PtexFaceData* d, int i, int j, size_t pixelSize) {
  if (d->isConstant()) return d->getData();
  Ptex::Res res = d->res();
  const void* texels = d->getData();
  if (!texels || d->isTiled() || i >= res.u() || j >= res.v()) return nullptr;
  return texelOf(texels, res.u(), i, j, pixelSize);
}

// Address of texel (i, j) of full-resolution face data, tiled or not. `tile`
// is set when a tile had to be fetched; the caller releases it.
const void* texelAddress(PtexFaceData* d, int i, int j, size_t pixelSize, PtexFaceData*& tile) {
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

}  // namespace

void PointFilter::release() {
  memo_.faceid = -1;  // taken back, it answers from the texture's data alone, as a new filter
  parkOrDelete();
}

PTEX_FILTER_ALWAYS_INLINE const void* PointFilter::directTexel(int faceid, float u, float v) {
  faces_.bind(numFaces_);
  if (!faces_.direct() || triangles_) return nullptr;
  const Ptex::FaceInfo& f = faces_.directInfo(faceid);
  const void* texels = faces_.fullResTexels(faceid, f);
  if (!texels || !isUsableRes(f.res)) return nullptr;
  const int i = texelIndex(u * float(f.res.u()), f.res.u());
  const int j = texelIndex(v * float(f.res.v()), f.res.v());
  return texelOf(texels, f.res.u(), i, j, pixelSize_);
}

PTEX_FILTER_ALWAYS_INLINE bool PointFilter::lookup(float* dst, const ChannelRange& channels,
                                                   int faceid, float u, float v) {
  if (const void* texel = directTexel(faceid, u, v)) {
    convertPixel(dst, texel, dt_, channels);
    return true;
  }
  return lookupAny(dst, channels, faceid, u, v);
}

void PointFilter::eval(float* result, int firstchan, int nchannels, int faceid, float u, float v,
                       float, float, float, float, float, float) {
  if (nchannels <= 0 || faceid < 0 || faceid >= numFaces_) return;
  // The two calls of a pair (every channel asked for exists, some not
  // asked for) are answered apart from the rest: the second from the memo
  // here, with no stack frame, the first by evalRemembering.
  const int n = firstchan < 0 ? 0 : mini(nchannels, numChannels_ - firstchan);
  if (n == nchannels) {
    if (memo_.faceid == faceid && memo_.u == floatBits(u) && memo_.v == floatBits(v)) {
      if (memo_.wrote) {
        copyChannels(result, memo_.values + firstchan, n);
        return;
      }
    } else if (fourUint8_ && n < 4) {
      evalRemembering(result, firstchan, n, faceid, u, v);
      return;
    }
  }
  evalUnremembered(result, firstchan, nchannels, faceid, u, v);
}

void PointFilter::evalRemembering(float* result, int firstchan, int n, int faceid, float u,
                                  float v) {
#if defined(__SSE2__)
  // The texel straight into the memo, converted as convertPixel does, with no calls
  // (so no stack frame): anything else goes the slow path, which takes a read
  // section of its own.
  ReadSection::Entry reading;
  if (ReadSection::tryEnterSection(reading)) {
    if (const void* texel = directTexel(faceid, u, v)) {
      _mm_storeu_ps(memo_.values,
                    _mm_mul_ps(fourUint8Channels(texel, 0), _mm_set1_ps(1.0f / 255.0f)));
      ReadSection::leaveSection(reading);
      memo_.wrote = true;
      memo_.faceid = faceid;
      memo_.u = floatBits(u);
      memo_.v = floatBits(v);
      copyChannels(result, memo_.values + firstchan, n);
      return;
    }
    ReadSection::leaveSection(reading);
  }
#endif
  evalUnremembered(result, firstchan, n, faceid, u, v);
}

void PointFilter::evalUnremembered(float* result, int firstchan, int nchannels, int faceid, float u,
                                   float v) {
  ReadSection::Scope reading;
  const int n = firstchan < 0 ? 0 : mini(nchannels, numChannels_ - firstchan);
  // Requested channels the texture does not have, and every channel of a
  // lookup that reads no texel, come back as 0.
  int written = 0;
  if (n > 0 && firstchan == 0 && n == numChannels_) {
    // Every channel at once: nothing left for a second call to take.
    if (lookupWhole(result, faceid, u, v)) written = n;
  } else if (n > 0 && memoize_) {
    const uint32_t ubits = floatBits(u), vbits = floatBits(v);
    if (memo_.faceid != faceid || memo_.u != ubits || memo_.v != vbits) remember(faceid, u, v);
    if (memo_.wrote) {
      copyChannels(result, memo_.values + firstchan, n);
      written = n;
    }
  } else if (n > 0) {
    clearChannels(result, nchannels);
    faces_.bind(numFaces_);
    lookupAny(result, ChannelRange{firstchan, n, numChannels_}, faceid, u, v);
    return;
  }
  if (written < nchannels) clearChannels(result + written, nchannels - written);
}

bool PointFilter::lookupWhole(float* result, int faceid, float u, float v) {
  return lookup(result, allChannels_, faceid, u, v);
}

void PointFilter::remember(int faceid, float u, float v) {
  memo_.wrote = lookup(memo_.values, allChannels_, faceid, u, v);
  memo_.faceid = faceid;
  memo_.u = floatBits(u);
  memo_.v = floatBits(v);
}

bool PointFilter::lookupAny(float* dst, const ChannelRange& channels, int faceid, float u,
                            float v) {
  const Ptex::FaceInfo& f = faces_.info(faceid);
  if (!isUsableRes(f.res)) return false;
  int i, j;
  if (triangles_) {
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
    if (j >= f.res.v()) return false;
  } else {
    i = texelIndex(u * float(f.res.u()), f.res.u());
    j = texelIndex(v * float(f.res.v()), f.res.v());
  }

  const size_t pixelSize = pixelSize_;
  // A loaded face held as one packed image is read from the reader's table,
  // with no face object to fetch and release.
  if (const void* texels = faces_.packedTexels(faceid, f.res)) {
    convertPixel(dst, texelOf(texels, f.res.u(), i, j, pixelSize), dt_, channels);
    return true;
  }
  PtexFaceData* d = faces_.texture()->getData(faceid);
  if (!d) return false;
  PtexFaceData* tile = nullptr;
  const void* pixel = texelAddress(d, i, j, pixelSize, tile);
  if (pixel) convertPixel(dst, pixel, dt_, channels);
  if (tile) tile->release();
  d->release();
  return pixel != nullptr;
}

}  // namespace Filtering

PTEX_NAMESPACE_END
