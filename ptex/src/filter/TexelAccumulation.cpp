/*
 * Adds weighted texels to per-channel float sums and converts single pixels to normalised floats.
 * `accumulateRect` turns the data type and then the channel count into template arguments, so that
 * `rectSum` runs with both fixed for one to four channels; with SSE2, four uint8 or float channels
 * go through registers instead. The accumulators add raw values to `dst`, which must hold valid
 * sums beforehand, while `convertPixelAny` overwrites it and applies the normalising scale.
 */
#include "TexelAccumulation.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

// N > 0: a fixed channel count the compiler can unroll; N == 0: any count.
template <typename T, int N>
void rectSum(float* dst, const T* data, ChannelRange ch, int rowTexels, int u, int v,
             const float* ku, int nu, const float* kv, int nv) {
  const int n = N ? N : ch.count;
  const T* first = data + ch.first;
  if (N) {
    for (int b = 0; b < nv; b++) {
      // The cast makes the offset a size_t, so large faces don't overflow int. The rectangle must
      // lie inside the data, as nothing is checked here.
      const T* p = first + (size_t(v + b) * rowTexels + u) * ch.stride;
      // This branch is still compiled when N is 0, and an array can't have zero length.
      float row[N ? N : 1];
      // Starting the sum from column 0 needs nu >= 1, which `accumulateRect` ensures.
      for (int c = 0; c < N; c++) row[c] = toFloat(p[c]) * ku[0];
      for (int a = 1; a < nu; a++) {
        p += ch.stride;
        for (int c = 0; c < N; c++) row[c] += toFloat(p[c]) * ku[a];
      }
      // kv is applied once to the finished row sum, not to each texel.
      for (int c = 0; c < N; c++) dst[c] += row[c] * kv[b];
    }
    return;
  }
  // Channel by channel: each channel's sums are formed in the same order as above.
  for (int c = 0; c < n; c++) {
    for (int b = 0; b < nv; b++) {
      const T* p = first + (size_t(v + b) * rowTexels + u) * ch.stride + c;
      float row = toFloat(p[0]) * ku[0];
      for (int a = 1; a < nu; a++) row += toFloat(p[size_t(a) * ch.stride]) * ku[a];
      dst[c] += row * kv[b];
    }
  }
}

#if defined(__SSE2__)
// Four channels side by side in one register: the same products and sums, per
// channel and in the same order, as the loops above.
inline __m128 fourChannels(const uint8_t* p) { return fourUint8Channels(p, 0); }

inline __m128 fourChannels(const float* p) { return _mm_loadu_ps(p); }

template <typename T>
void rectSum4(float* dst, const T* data, ChannelRange ch, int rowTexels, int u, int v,
              const float* ku, int nu, const float* kv, int nv) {
  const T* first = data + ch.first;
  // `dst` is loaded once and stored once after the last row, so it must have room for four floats;
  // the unaligned forms ask nothing of its address.
  __m128 d = _mm_loadu_ps(dst);
  for (int b = 0; b < nv; b++) {
    const T* p = first + (size_t(v + b) * rowTexels + u) * ch.stride;
    __m128 row = _mm_mul_ps(fourChannels(p), _mm_set1_ps(ku[0]));
    for (int a = 1; a < nu; a++) {
      p += ch.stride;
      row = _mm_add_ps(row, _mm_mul_ps(fourChannels(p), _mm_set1_ps(ku[a])));
    }
    d = _mm_add_ps(d, _mm_mul_ps(row, _mm_set1_ps(kv[b])));
  }
  _mm_storeu_ps(dst, d);
}

// Both specialisations must stand ahead of `rectSumTyped`, whose calls would otherwise instantiate
// the generic loop first, which C++ forbids.
template <>
void rectSum<uint8_t, 4>(float* dst, const uint8_t* data, ChannelRange ch, int rowTexels, int u,
                         int v, const float* ku, int nu, const float* kv, int nv) {
  // `accumulatePackedRgba8` isn't told the first channel or the stride, so it may run only on
  // layouts that `packedRgba8Rows` accepts.
  if (packedRgba8Rows(Ptex::dt_uint8, ch, nu))
    return accumulatePackedRgba8(dst, data, rowTexels, u, v, ku, nu, kv, nv);
  rectSum4(dst, data, ch, rowTexels, u, v, ku, nu, kv, nv);
}

template <>
void rectSum<float, 4>(float* dst, const float* data, ChannelRange ch, int rowTexels, int u, int v,
                       const float* ku, int nu, const float* kv, int nv) {
  rectSum4(dst, data, ch, rowTexels, u, v, ku, nu, kv, nv);
}
#endif

template <typename T>
void rectSumTyped(float* dst, const void* data, ChannelRange ch, int rowTexels, int u, int v,
                  const float* ku, int nu, const float* kv, int nv) {
  const T* d = static_cast<const T*>(data);
  switch (ch.count) {
    case 1:
      rectSum<T, 1>(dst, d, ch, rowTexels, u, v, ku, nu, kv, nv);
      break;
    case 2:
      rectSum<T, 2>(dst, d, ch, rowTexels, u, v, ku, nu, kv, nv);
      break;
    case 3:
      rectSum<T, 3>(dst, d, ch, rowTexels, u, v, ku, nu, kv, nv);
      break;
    case 4:
      rectSum<T, 4>(dst, d, ch, rowTexels, u, v, ku, nu, kv, nv);
      break;
    // Five or more channels, as `accumulateRect` has turned away counts of zero or less.
    default:
      rectSum<T, 0>(dst, d, ch, rowTexels, u, v, ku, nu, kv, nv);
      break;
  }
}

template <typename T>
void constantTyped(float* dst, const void* pixel, ChannelRange ch, float weight) {
  const T* p = static_cast<const T*>(pixel) + ch.first;
  for (int c = 0; c < ch.count; c++) dst[c] += toFloat(p[c]) * weight;
}

// The factor taking a raw channel value of type T to its normalised value.
template <typename T>
constexpr float normalisingScale() {
  // A uint8 value of 51 times 1/255 gives 0.2; types other than these two integers pass unscaled.
  if constexpr (std::is_same_v<T, uint8_t>)
    return 1.0f / 255.0f;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return 1.0f / 65535.0f;
  else
    return 1.0f;
}

template <typename T>
void convertTyped(float* dst, const void* pixel, ChannelRange ch) {
  const T* p = static_cast<const T*>(pixel) + ch.first;
  for (int c = 0; c < ch.count; c++) dst[c] = toFloat(p[c]) * normalisingScale<T>();
}

}  // namespace

void accumulateRect(float* dst, const void* data, Ptex::DataType dt, ChannelRange ch, int rowTexels,
                    int u, int v, const float* ku, int nu, const float* kv, int nv) {
  if (nu <= 0 || nv <= 0 || ch.count <= 0) return;
  // The lambda gets a tag object and uses just its `type`, which picks the instantiation.
  withChannelType(dt, [&](auto t) {
    rectSumTyped<typename decltype(t)::type>(dst, data, ch, rowTexels, u, v, ku, nu, kv, nv);
  });
}

void accumulateConstantAny(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch,
                           float weight) {
#if defined(__SSE2__)
  if (ch.count == 4 && (dt == Ptex::dt_uint8 || dt == Ptex::dt_float)) {
    // `ch.first` is added after the cast, so that it counts channels and not bytes.
    __m128 value = dt == Ptex::dt_uint8
                       ? fourChannels(static_cast<const uint8_t*>(pixel) + ch.first)
                       : fourChannels(static_cast<const float*>(pixel) + ch.first);
    _mm_storeu_ps(dst, _mm_add_ps(_mm_loadu_ps(dst), _mm_mul_ps(value, _mm_set1_ps(weight))));
    return;
  }
#endif
  withChannelType(
      dt, [&](auto t) { constantTyped<typename decltype(t)::type>(dst, pixel, ch, weight); });
}

void convertPixelAny(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch) {
  withChannelType(dt, [&](auto t) { convertTyped<typename decltype(t)::type>(dst, pixel, ch); });
}

}  // namespace Filtering

PTEX_NAMESPACE_END
