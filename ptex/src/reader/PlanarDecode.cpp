#include "PlanarDecode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace {

template <typename T>
void interleave(const T* src, int ntexels, int nchan, T* dst)
{
    for (int c = 0; c < nchan; c++, src += ntexels) {
        T* d = dst + c;
        for (int i = 0; i < ntexels; i++, d += nchan) *d = src[i];
    }
}

template <typename T>
void decodeInterleave(const T* src, int ntexels, int nchan, T* dst)
{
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
inline __m128i prefixSum16(__m128i x, __m128i carry)
{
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

// Four uint8 planes: decode 16 texels of each plane at once and interleave them.
void decodeInterleave4(const uint8_t* src, int ntexels, uint8_t* dst)
{
    // Each plane's sum starts where the previous plane's ended: the byte sum of the
    // earlier planes' coded values.
    uint8_t start[4] = {0, 0, 0, 0};
    for (int c = 1; c < 4; c++) {
        const uint8_t* p = src + size_t(c - 1) * ntexels;
        __m128i acc = _mm_setzero_si128();
        int i = 0;
        for (; i + 16 <= ntexels; i += 16)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                  _mm_setzero_si128()));
        uint64_t total = uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(acc, 8)));
        for (; i < ntexels; i++) total += p[i];
        start[c] = uint8_t(start[c - 1] + total);
    }
    __m128i carry[4];
    for (int c = 0; c < 4; c++) carry[c] = _mm_set1_epi8(char(start[c]));
    int i = 0;
    for (; i + 16 <= ntexels; i += 16) {
        __m128i v[4];
        for (int c = 0; c < 4; c++) {
            v[c] = prefixSum16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(c) * ntexels + i)),
                               carry[c]);
            carry[c] = v[c];
        }
        // Transpose: r g b a per texel.
        __m128i rg0 = _mm_unpacklo_epi8(v[0], v[1]), rg1 = _mm_unpackhi_epi8(v[0], v[1]);
        __m128i ba0 = _mm_unpacklo_epi8(v[2], v[3]), ba1 = _mm_unpackhi_epi8(v[2], v[3]);
        __m128i* out = reinterpret_cast<__m128i*>(dst + size_t(i) * 4);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(rg0, ba0));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rg0, ba0));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rg1, ba1));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rg1, ba1));
    }
    for (int c = 0; c < 4; c++) {
        uint8_t sum = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(carry[c], 15)));
        for (int k = i; k < ntexels; k++) {
            sum = uint8_t(sum + src[size_t(c) * ntexels + k]);
            dst[size_t(k) * 4 + c] = sum;
        }
    }
}
#endif

}  // namespace

void planesToTexels(const void* planar, int ntexels, DataType dt, int nchan, bool differences, void* texels)
{
    const bool diff = differences && (dt == dt_uint8 || dt == dt_uint16);
    switch (DataSize(dt)) {
    case 1:
#if defined(__SSE2__)
        if (diff && nchan == 4) {
            decodeInterleave4(static_cast<const uint8_t*>(planar), ntexels, static_cast<uint8_t*>(texels));
            return;
        }
#endif
        if (diff)
            decodeInterleave(static_cast<const uint8_t*>(planar), ntexels, nchan, static_cast<uint8_t*>(texels));
        else
            interleave(static_cast<const uint8_t*>(planar), ntexels, nchan, static_cast<uint8_t*>(texels));
        break;
    case 2:
        if (diff)
            decodeInterleave(static_cast<const uint16_t*>(planar), ntexels, nchan, static_cast<uint16_t*>(texels));
        else
            interleave(static_cast<const uint16_t*>(planar), ntexels, nchan, static_cast<uint16_t*>(texels));
        break;
    default:
        interleave(static_cast<const uint32_t*>(planar), ntexels, nchan, static_cast<uint32_t*>(texels));
        break;
    }
}

PTEX_NAMESPACE_END
