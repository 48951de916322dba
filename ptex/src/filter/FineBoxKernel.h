#pragma once

// The commonest box footprint, no wider than one texel of the face on either
// axis: 2 x 2 texels at the face's full resolution, built and summed in
// registers when they lie within the face and are all four channels of a
// uint8 texture. Each step does the float operations of buildBoxAxis (its
// one-texel case) and of sumPackedRgba8 in their order, a lane an axis, so the
// results are theirs bit for bit; whatever else the general steps would meet
// (another weight count, a zero weight, which stripZeros drops, a kernel past
// an edge) is left to them.

#include "FilterInternal.h"
#include "TexelAccumulation.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

#if defined(__SSE2__)

// A 2 x 2 box kernel: its first texel on each axis and its weights, u's two
// then v's two.
struct FineBox {
  int u, v;
  __m128 weights;
};

// The kernel at (u, v) of a face of resolution res; false unless both axes
// have 2 weights, lie within the face and weigh nothing zero. floorSmall and
// ceilSmall's steps are taken a lane an axis.
PTEX_FILTER_ALWAYS_INLINE bool fineBox(FineBox& box, float u, float v, Ptex::Res res) {
  const __m128 c =
      _mm_mul_ps(_mm_setr_ps(u, v, 0.0f, 0.0f),
                 _mm_setr_ps(float(1 << res.ulog2), float(1 << res.vlog2), 0.0f, 0.0f));
  const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  const __m128 a = _mm_sub_ps(c, half);
  const __m128 b = _mm_add_ps(c, half);
  const __m128 ta = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
  const __m128 tb = _mm_cvtepi32_ps(_mm_cvttps_epi32(b));
  const __m128 fa = _mm_sub_ps(ta, _mm_and_ps(_mm_cmpgt_ps(ta, a), one));
  const __m128 cb = _mm_add_ps(tb, _mm_and_ps(_mm_cmplt_ps(tb, b), one));
  const __m128i first = _mm_cvttps_epi32(fa);
  const __m128i count = _mm_sub_epi32(_mm_cvttps_epi32(cb), first);
  const __m128i lastFirst = _mm_setr_epi32((1 << res.ulog2) - 2, (1 << res.vlog2) - 2, 0, 0);
  const __m128i fits = _mm_and_si128(_mm_cmpeq_epi32(count, _mm_set1_epi32(2)),
                                     _mm_andnot_si128(_mm_cmpgt_epi32(first, lastFirst),
                                                      _mm_cmpgt_epi32(first, _mm_set1_epi32(-1))));
  const __m128 low = _mm_sub_ps(one, _mm_sub_ps(a, fa));   // each axis's first weight
  const __m128 high = _mm_sub_ps(one, _mm_sub_ps(cb, b));  // and its second
  const __m128 zero =
      _mm_or_ps(_mm_cmpeq_ps(low, _mm_setzero_ps()), _mm_cmpeq_ps(high, _mm_setzero_ps()));
  if ((_mm_movemask_epi8(fits) & 0xff) != 0xff || (_mm_movemask_ps(zero) & 3) != 0) return false;
  box.u = _mm_cvtsi128_si32(first);
  box.v = _mm_cvtsi128_si32(_mm_shuffle_epi32(first, 1));
  box.weights = _mm_unpacklo_ps(low, high);
  return true;
}

// A row of two texels at p weighted by k0 and k1, the first product first.
PTEX_FILTER_ALWAYS_INLINE __m128 fineBoxRow(const uint8_t* p, __m128 k0, __m128 k1) {
  __m128 t[4];
  rgba8Detail::loadTexels<2>(p, t);
  return _mm_add_ps(_mm_mul_ps(t[0], k0), _mm_mul_ps(t[1], k1));
}

// sumPackedRgba8 of the kernel over the face's full-resolution texels, rows of
// rowTexels; false, with nothing written, for a kernel of no weight. Out of
// line: inline, its registers would add to those of the lookup it is in and
// cost more than the call.
PTEX_FILTER_NOINLINE inline bool sumFineBoxRgba8(float* result, const uint8_t* texels,
                                                 int rowTexels, const FineBox& box) {
  const __m128 w = box.weights;
  // k.weight(): each axis summed from 0 in increasing index.
  const __m128 sums = _mm_add_ps(_mm_add_ps(_mm_setzero_ps(), w), _mm_shuffle_ps(w, w, 0xf5));
  const float weight = _mm_cvtss_f32(_mm_mul_ss(sums, _mm_movehl_ps(sums, sums)));
  if (weight == 0.0f) return false;
  const __m128 ku0 = _mm_shuffle_ps(w, w, 0x00), ku1 = _mm_shuffle_ps(w, w, 0x55);
  const size_t rowBytes = size_t(rowTexels) * 4;
  const uint8_t* p = texels + size_t(box.v) * rowBytes + size_t(box.u) * 4;
  __m128 sum =
      _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(fineBoxRow(p, ku0, ku1), _mm_shuffle_ps(w, w, 0xaa)));
  sum = _mm_add_ps(sum, _mm_mul_ps(fineBoxRow(p + rowBytes, ku0, ku1), _mm_shuffle_ps(w, w, 0xff)));
  _mm_storeu_ps(result, _mm_mul_ps(sum, _mm_set1_ps(1.0f / (weight * OneValue(Ptex::dt_uint8)))));
  return true;
}

#endif

}  // namespace Filtering

PTEX_NAMESPACE_END
