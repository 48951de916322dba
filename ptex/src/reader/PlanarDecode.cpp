#include "PlanarDecode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace {

template <typename T>
void interleave(const T* src, int ntexels, int nchan, T* dst) {
  for (int c = 0; c < nchan; c++, src += ntexels) {
    T* d = dst + c;
    for (int i = 0; i < ntexels; i++, d += nchan) *d = src[i];
  }
}

template <typename T>
void decodeInterleave(const T* src, int ntexels, int nchan, T* dst) {
  T sum = 0;
  for (int c = 0; c < nchan; c++, src += ntexels) {
    T* d = dst + c;
    for (int i = 0; i < ntexels; i++, d += nchan) {
      sum = T(sum + src[i]);
      *d = sum;
    }
  }
}

#if defined(__SSE2__)
// Running byte sums of 16 bytes, continuing from the last byte of `carry`.
inline __m128i prefixSum16(__m128i x, __m128i carry) {
  x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
  x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
  __m128i last = _mm_srli_si128(carry, 15);
  last = _mm_unpacklo_epi8(last, last);
  last = _mm_unpacklo_epi16(last, last);
  last = _mm_shuffle_epi32(last, 0);
  return _mm_add_epi8(x, last);
}

// Each plane's sum starts where the previous plane's ended: the byte sum of the
// earlier planes' coded values. Fills carry[0..nchan) with each start in every byte.
void planeStarts(const uint8_t* src, int ntexels, int nchan, __m128i* carry) {
  uint8_t start = 0;
  carry[0] = _mm_setzero_si128();
  for (int c = 1; c < nchan; c++) {
    const uint8_t* p = src + size_t(c - 1) * ntexels;
    __m128i acc = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= ntexels; i += 16)
      acc =
          _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                          _mm_setzero_si128()));
    uint64_t total =
        uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(acc, 8)));
    for (; i < ntexels; i++) total += p[i];
    start = uint8_t(start + total);
    carry[c] = _mm_set1_epi8(char(start));
  }
}

// The texels from `from` on, one at a time, each plane's sum continuing from
// the last byte of its carry.
void finishPlanes(const uint8_t* src, int ntexels, int nchan, int from, const __m128i* carry,
                  uint8_t* dst) {
  for (int c = 0; c < nchan; c++) {
    uint8_t sum = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(carry[c], 15)));
    for (int k = from; k < ntexels; k++) {
      sum = uint8_t(sum + src[size_t(c) * ntexels + k]);
      dst[size_t(k) * nchan + c] = sum;
    }
  }
}

// Texels i to i + 15 of each plane, decoded into v; each carry moves on to them.
inline void decodeSixteen(const uint8_t* src, int ntexels, int nchan, int i, __m128i* carry,
                          __m128i* v) {
  for (int c = 0; c < nchan; c++) {
    v[c] = prefixSum16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(c) * ntexels + i)), carry[c]);
    carry[c] = v[c];
  }
}

// Four uint8 planes: decode 16 texels of each plane at once and interleave them.
void decodeInterleave4(const uint8_t* src, int ntexels, uint8_t* dst) {
  __m128i carry[4];
  planeStarts(src, ntexels, 4, carry);
  int i = 0;
  for (; i + 16 <= ntexels; i += 16) {
    __m128i v[4];
    decodeSixteen(src, ntexels, 4, i, carry, v);
    // Transpose: r g b a per texel.
    __m128i rg0 = _mm_unpacklo_epi8(v[0], v[1]), rg1 = _mm_unpackhi_epi8(v[0], v[1]);
    __m128i ba0 = _mm_unpacklo_epi8(v[2], v[3]), ba1 = _mm_unpackhi_epi8(v[2], v[3]);
    __m128i* out = reinterpret_cast<__m128i*>(dst + size_t(i) * 4);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rg1, ba1));
  }
  finishPlanes(src, ntexels, 4, i, carry, dst);
}

// Stores texels 2k and 2k+1 of four r g b 0 texels: 6 bytes from each 64-bit
// half, written as 8 at out and at out + 6. The 2 bytes past the second are
// overwritten by what follows.
inline void storeSixBytePairs(__m128i rgb0, uint8_t* out) {
  // In each half: texel a in bytes 0-2, texel b in bytes 4-6; b moves down a byte.
  const __m128i low = _mm_set_epi32(0, 0x00ffffff, 0, 0x00ffffff);
  const __m128i packed =
      _mm_or_si128(_mm_and_si128(rgb0, low), _mm_andnot_si128(low, _mm_srli_epi64(rgb0, 8)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(packed, packed));
}

// Three uint8 planes, as four with a zero plane, each texel then stored in 3 bytes.
void decodeInterleave3(const uint8_t* src, int ntexels, uint8_t* dst) {
  __m128i carry[3];
  planeStarts(src, ntexels, 3, carry);
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  // Stores run 2 bytes past the 16 texels: while at least one texel follows.
  for (; i + 16 < ntexels; i += 16) {
    __m128i v[3];
    decodeSixteen(src, ntexels, 3, i, carry, v);
    __m128i rg0 = _mm_unpacklo_epi8(v[0], v[1]), rg1 = _mm_unpackhi_epi8(v[0], v[1]);
    __m128i b0 = _mm_unpacklo_epi8(v[2], zero), b1 = _mm_unpackhi_epi8(v[2], zero);
    uint8_t* out = dst + size_t(i) * 3;
    storeSixBytePairs(_mm_unpacklo_epi16(rg0, b0), out);
    storeSixBytePairs(_mm_unpackhi_epi16(rg0, b0), out + 12);
    storeSixBytePairs(_mm_unpacklo_epi16(rg1, b1), out + 24);
    storeSixBytePairs(_mm_unpackhi_epi16(rg1, b1), out + 36);
  }
  finishPlanes(src, ntexels, 3, i, carry, dst);
}
#endif

}  // namespace

void planesToTexels(const void* planar, int ntexels, DataType dt, int nchan, bool differences,
                    void* texels) {
  const bool diff = differences && (dt == dt_uint8 || dt == dt_uint16);
  switch (DataSize(dt)) {
    case 1:
#if defined(__SSE2__)
      if (diff && nchan == 4) {
        decodeInterleave4(static_cast<const uint8_t*>(planar), ntexels,
                          static_cast<uint8_t*>(texels));
        return;
      }
      if (diff && nchan == 3) {
        decodeInterleave3(static_cast<const uint8_t*>(planar), ntexels,
                          static_cast<uint8_t*>(texels));
        return;
      }
#endif
      if (diff)
        decodeInterleave(static_cast<const uint8_t*>(planar), ntexels, nchan,
                         static_cast<uint8_t*>(texels));
      else
        interleave(static_cast<const uint8_t*>(planar), ntexels, nchan,
                   static_cast<uint8_t*>(texels));
      break;
    case 2:
      if (diff)
        decodeInterleave(static_cast<const uint16_t*>(planar), ntexels, nchan,
                         static_cast<uint16_t*>(texels));
      else
        interleave(static_cast<const uint16_t*>(planar), ntexels, nchan,
                   static_cast<uint16_t*>(texels));
      break;
    default:
      interleave(static_cast<const uint32_t*>(planar), ntexels, nchan,
                 static_cast<uint32_t*>(texels));
      break;
  }
}

PTEX_NAMESPACE_END
