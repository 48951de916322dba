#ifndef TexelAccumulation_h
#define TexelAccumulation_h

// Weighted sums of raw texel values (the file's data type read as float, not
// normalised) into float accumulators, one per evaluated channel.

#include "FilterInternal.h"
#include "Ptexture.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// Where the evaluated channels sit in a texel: `first` of `stride` channels, `count` of them.
struct ChannelRange {
    int first;
    int count;
    int stride;
};

// dst[c] += sum over rows b of kv[b] * (sum over columns a of ku[a] * texel(u + a, v + b)),
// the row sum started from its first product and extended in increasing a.
// `data` holds `rowTexels` texels a row.
void accumulateRect(float* dst, const void* data, Ptex::DataType dt, ChannelRange ch,
                    int rowTexels, int u, int v, const float* ku, int nu, const float* kv, int nv);

// dst[c] += pixel[c] * weight, for any data type and channel count.
void accumulateConstantAny(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch,
                           float weight);

// dst[c] += pixel[c] * weight. Inline for four uint8 channels, the commonest
// texture, since the whole-face filters call it for every face they touch.
inline void accumulateConstant(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch,
                               float weight)
{
#if defined(__SSE2__)
    if (ch.count == 4 && dt == Ptex::dt_uint8) {
        int32_t bytes;
        std::memcpy(&bytes, static_cast<const uint8_t*>(pixel) + ch.first, sizeof bytes);
        const __m128i zero = _mm_setzero_si128();
        __m128i i = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        __m128 value = _mm_cvtepi32_ps(i);
        _mm_storeu_ps(dst, _mm_add_ps(_mm_loadu_ps(dst), _mm_mul_ps(value, _mm_set1_ps(weight))));
        return;
    }
#endif
    accumulateConstantAny(dst, pixel, dt, ch, weight);
}

// dst[c] = pixel[c] normalised: integers times the float reciprocal of their one value.
void convertPixel(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch);

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
