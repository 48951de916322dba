#pragma once

// Weighted sums of raw texel values (the file's data type read as float, not
// normalised) into float accumulators, one per evaluated channel.

#include "FilterInternal.h"
#include "Ptexture.h"
#include "util/DataTypeDispatch.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// A raw channel value of a texel as float.
inline float toFloat(uint8_t x) { return float(x); }
inline float toFloat(uint16_t x) { return float(x); }
inline float toFloat(PtexHalf x) { return PtexHalf::toFloat(x.bits); }
inline float toFloat(float x) { return x; }

// Where the evaluated channels sit in a texel: `first` of `stride` channels, `count` of them.
struct ChannelRange {
  int first;
  int count;
  int stride;
};

// dst[c] += sum over rows b of kv[b] * (sum over columns a of ku[a] * texel(u + a, v + b)),
// the row sum started from its first product and extended in increasing a.
// `data` holds `rowTexels` texels a row.
void accumulateRect(float* dst, const void* data, Ptex::DataType dt, ChannelRange ch, int rowTexels,
                    int u, int v, const float* ku, int nu, const float* kv, int nv);

// dst[c] += pixel[c] * weight, for any data type and channel count.
void accumulateConstantAny(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch,
                           float weight);

#if defined(__SSE2__)
namespace rgba8Detail {

// The texels of four packed uint8 RGBA texels as four float vectors, from the
// 16 bytes they take.
inline void unpackFour(__m128i bytes, __m128 t[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
  t[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
  t[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
  t[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
  t[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
}

// The `count` (1 to 4) texels at p, read in loads that end with the last of
// them (a row may end the face's memory), into t[0, count).
template <int count>
inline void loadTexels(const uint8_t* p, __m128 t[4]) {
  static_assert(count >= 1 && count <= 4, "one to four texels");
  if constexpr (count == 4) {
    unpackFour(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), t);
  } else if constexpr (count == 2) {
    unpackFour(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), t);
  } else if constexpr (count == 1) {
    int32_t one;
    std::memcpy(&one, p, sizeof one);
    unpackFour(_mm_cvtsi32_si128(one), t);
  } else {
    int32_t third;
    std::memcpy(&third, p + 8, sizeof third);
    unpackFour(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                  _mm_cvtsi32_si128(third)),
               t);
  }
}

}  // namespace rgba8Detail

// d plus the rows of NU (1 to 8) packed uint8 RGBA texels, each row read in one
// to three loads: the same products and sums, in the same order, as
// accumulateRect gives for them (each row's sum started from its first product
// and extended in increasing a, then weighted and added row by row). Kernels
// of a box or a bicubic lying within a face, and their pieces either side of an
// edge, read exactly these.
template <int NU>
inline __m128 packedRgba8Sum(__m128 d, const uint8_t* data, int rowTexels, int u, int v,
                             const float* ku, const float* kv, int nv) {
  static_assert(NU >= 1 && NU <= 8, "rows of one to eight texels");
  constexpr int first = NU < 4 ? NU : 4;  // texels of the first load
  __m128 k[NU];
  for (int a = 0; a < NU; a++) k[a] = _mm_set1_ps(ku[a]);
  for (int b = 0; b < nv; b++) {
    const uint8_t* p = data + (size_t(v + b) * size_t(rowTexels) + size_t(u)) * 4;
    __m128 t[4];
    rgba8Detail::loadTexels<first>(p, t);
    __m128 row = _mm_mul_ps(t[0], k[0]);
    for (int a = 1; a < first; a++) row = _mm_add_ps(row, _mm_mul_ps(t[a], k[a]));
    if constexpr (NU > 4) {
      constexpr int rest = NU - 4;
      rgba8Detail::loadTexels<rest>(p + 16, t);
      for (int a = 0; a < rest; a++) row = _mm_add_ps(row, _mm_mul_ps(t[a], k[4 + a]));
    }
    d = _mm_add_ps(d, _mm_mul_ps(row, _mm_set1_ps(kv[b])));
  }
  return d;
}

template <int NU>
inline void accumulatePackedRgba8(float* dst, const uint8_t* data, int rowTexels, int u, int v,
                                  const float* ku, const float* kv, int nv) {
  _mm_storeu_ps(dst, packedRgba8Sum<NU>(_mm_loadu_ps(dst), data, rowTexels, u, v, ku, kv, nv));
}

// Whether the evaluated channels are all four of a uint8 texture, in texel order.
inline bool packedRgba8Layout(Ptex::DataType dt, const ChannelRange& ch) {
  return dt == Ptex::dt_uint8 && ch.first == 0 && ch.count == 4 && ch.stride == 4;
}

// Whether accumulateRect over rows of nu texels reads whole packed uint8 RGBA
// texels that packedRgba8Sum can sum.
inline bool packedRgba8Rows(Ptex::DataType dt, const ChannelRange& ch, int nu) {
  return packedRgba8Layout(dt, ch) && nu >= 1 && nu <= 8;
}

// accumulatePackedRgba8 for a run-time row length of 1 to 8.
inline void accumulatePackedRgba8(float* dst, const uint8_t* data, int rowTexels, int u, int v,
                                  const float* ku, int nu, const float* kv, int nv) {
  switch (nu) {
    case 1:
      return accumulatePackedRgba8<1>(dst, data, rowTexels, u, v, ku, kv, nv);
    case 2:
      return accumulatePackedRgba8<2>(dst, data, rowTexels, u, v, ku, kv, nv);
    case 3:
      return accumulatePackedRgba8<3>(dst, data, rowTexels, u, v, ku, kv, nv);
    case 4:
      return accumulatePackedRgba8<4>(dst, data, rowTexels, u, v, ku, kv, nv);
    case 5:
      return accumulatePackedRgba8<5>(dst, data, rowTexels, u, v, ku, kv, nv);
    case 6:
      return accumulatePackedRgba8<6>(dst, data, rowTexels, u, v, ku, kv, nv);
    case 7:
      return accumulatePackedRgba8<7>(dst, data, rowTexels, u, v, ku, kv, nv);
    default:
      return accumulatePackedRgba8<8>(dst, data, rowTexels, u, v, ku, kv, nv);
  }
}
#endif

// accumulateRect, with the commonest texels (rows of up to four uint8 RGBA
// texels) summed inline, for the paths taken on most lookups.
inline void accumulateRectInline(float* dst, const void* data, Ptex::DataType dt,
                                 const ChannelRange& ch, int rowTexels, int u, int v,
                                 const float* ku, int nu, const float* kv, int nv) {
#if defined(__SSE2__)
  if (packedRgba8Rows(dt, ch, nu)) {
    if (nv > 0)
      accumulatePackedRgba8(dst, static_cast<const uint8_t*>(data), rowTexels, u, v, ku, nu, kv,
                            nv);
    return;
  }
#endif
  accumulateRect(dst, data, dt, ch, rowTexels, u, v, ku, nu, kv, nv);
}

// dst[c] += pixel[c] * weight. Inline for four uint8 channels, the commonest
// texture, since the whole-face filters call it for every face they touch.
#if defined(__SSE2__)
// Four uint8 channels from pixel + first, as floats.
inline __m128 fourUint8Channels(const void* pixel, int first) {
  int32_t bytes;
  std::memcpy(&bytes, static_cast<const uint8_t*>(pixel) + first, sizeof bytes);
  const __m128i zero = _mm_setzero_si128();
  return _mm_cvtepi32_ps(
      _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero));
}
#endif

inline void accumulateConstant(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch,
                               float weight) {
#if defined(__SSE2__)
  if (ch.count == 4 && dt == Ptex::dt_uint8) {
    const __m128 value = fourUint8Channels(pixel, ch.first);
    _mm_storeu_ps(dst, _mm_add_ps(_mm_loadu_ps(dst), _mm_mul_ps(value, _mm_set1_ps(weight))));
    return;
  }
#endif
  accumulateConstantAny(dst, pixel, dt, ch, weight);
}

// accumulateConstant for n pixels in turn, with the same sums; for four uint8
// channels the accumulators stay in a register from the first to the last.
inline void accumulateConstants(float* dst, const void* const* pixels, const float* weights, int n,
                                Ptex::DataType dt, ChannelRange ch) {
#if defined(__SSE2__)
  if (ch.count == 4 && dt == Ptex::dt_uint8) {
    __m128 d = _mm_loadu_ps(dst);
    for (int p = 0; p < n; p++)
      d = _mm_add_ps(d,
                     _mm_mul_ps(fourUint8Channels(pixels[p], ch.first), _mm_set1_ps(weights[p])));
    _mm_storeu_ps(dst, d);
    return;
  }
#endif
  for (int p = 0; p < n; p++) accumulateConstant(dst, pixels[p], dt, ch, weights[p]);
}

// dst[c] = pixel[c] normalised: integers times the float reciprocal of their one value.
void convertPixelAny(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch);

// convertPixel, four uint8 channels (the commonest texture's whole texel) inline.
inline void convertPixel(float* dst, const void* pixel, Ptex::DataType dt, const ChannelRange& ch) {
#if defined(__SSE2__)
  if (dt == Ptex::dt_uint8 && ch.count == 4) {
    _mm_storeu_ps(dst, _mm_mul_ps(fourUint8Channels(pixel, ch.first), _mm_set1_ps(1.0f / 255.0f)));
    return;
  }
#endif
  convertPixelAny(dst, pixel, dt, ch);
}

}  // namespace Filtering

PTEX_NAMESPACE_END
