#pragma once

// Small float helpers of the texture filters. Several decisions (mip level,
// kernel extent, exact zero weights) depend on exact single-precision bits, so
// these work on the float representation where that is what is meant.

#include "FilterInternal.h"
#include "Ptexture.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

inline uint32_t floatBits(float f) {
  uint32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i;
}

inline float bitsFloat(uint32_t i) {
  float f;
  std::memcpy(&f, &i, sizeof f);
  return f;
}

// |x| by clearing the sign bit, so abs(-0) is +0.
inline float absf(float x) { return bitsFloat(floatBits(x) & 0x7fffffffu); }

// 127 minus the biased exponent: the log2 resolution r with 2^-r <= |w| < 2^(1-r).
// Zero and subnormals give 127.
inline int resFromWidth(float w) { return 127 - int((floatBits(w) >> 23) & 0xff); }

// 2^-p, exact, for p in [-126, 126].
inline float recip2(int p) { return bitsFloat(uint32_t(127 - p) << 23); }

inline float minf(float a, float b) { return a < b ? a : b; }
inline float maxf(float a, float b) { return a > b ? a : b; }
inline int mini(int a, int b) { return a < b ? a : b; }
inline int maxi(int a, int b) { return a > b ? a : b; }

// Clears bit 0 (two's complement): -3 -> -4, 3 -> 2.
inline int roundDownEven(int n) { return n & ~1; }
inline int roundUpEven(int n) { return (n + 1) & ~1; }

// Float to int toward zero, for values already known to be in int range.
inline int truncToInt(float x) { return int(x); }

// Floor and ceiling for the kernel builders' positions, which lie well inside
// int range: through an int, in a few instructions where the general form
// takes a dozen. A zero result may carry the other sign than std::floor's;
// the builders only turn it into an int or subtract it from a position no
// subtraction leaves at -0, so no result depends on it. The correction is
// computed with a compare-and-mask, not branched on (written plainly, the
// compiler may choose a branch): whether it applies follows the position's
// sign, which changes from one sample to the next.
inline float floorSmall(float x) {
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(x);  // only lane 0 counts; a broadcast is the cheapest way in
  const __m128 t = _mm_cvtsi32_ss(v, _mm_cvttss_si32(v));
  return _mm_cvtss_f32(_mm_sub_ss(t, _mm_and_ps(_mm_cmpgt_ss(t, v), _mm_set1_ps(1.0f))));
#else
  const float t = float(int(x));
  return t - float(int(t > x));
#endif
}
inline float ceilSmall(float x) {
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(x);
  const __m128 t = _mm_cvtsi32_ss(v, _mm_cvttss_si32(v));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_and_ps(_mm_cmplt_ss(t, v), _mm_set1_ps(1.0f))));
#else
  const float t = float(int(x));
  return t + float(int(t < x));
#endif
}

// A NaN becomes 0; everything else is kept. Guards the int conversions that
// follow coordinates and widths from undefined behaviour.
inline float nanToZero(float x) { return x == x ? x : 0.0f; }

// Cubic Hermite falloff over two units: 1 at 0, 0 from |x| >= 1.
inline float hermite(float x) {
  float t = absf(x);
  return t < 1.0f ? ((2.0f * t - 3.0f) * t) * t + 1.0f : 0.0f;
}

}  // namespace Filtering

PTEX_NAMESPACE_END
