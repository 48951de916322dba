#pragma once

// The filter's own kernel shape for the width-4 family: a Gaussian, or a
// Mitchell-Netravali cubic with B = 1 - sharpness and C = (1 - B) / 2.

#include "FilterMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class KernelFunction {
 public:
  static KernelFunction gaussian() { return KernelFunction(); }

  // What selects a kernel function: the Gaussian, or the bicubic of a sharpness.
  struct Choice {
    bool gaussian;
    float sharpness;

    static Choice ofGaussian() { return Choice{true, 0.0f}; }
    static Choice ofBicubic(float sharpness) { return Choice{false, sharpness}; }
  };
  // Returned as a value a member can be initialised with directly: built
  // elsewhere and copied, its fields (written one at a time) would be read
  // back in wider loads that wait for those stores to drain.
  // Sharpness 1 (Catmull-Rom), what renderers commonly pass, gets its
  // coefficients folded at compile time: the same floats, not recomputed
  // for every filter made.
  static KernelFunction chosen(Choice c) {
    if (c.gaussian) return gaussian();
    return c.sharpness == 1.0f ? bicubic(1.0f) : bicubic(c.sharpness);
  }

  // The seven coefficients are the (1/6)-scaled BC-cubic pieces multiplied
  // out, each computed in float from B exactly as written.
  static KernelFunction bicubic(float sharpness) {
    const float oneThird = 0.33333334f;
    const float twoThirds = 0.6666667f;
    KernelFunction k;
    k.isGaussian_ = false;
    float b = 1.0f - sharpness;
    k.c_[0] = 1.5f - b;
    k.c_[1] = 1.5f * b - 2.5f;
    k.c_[2] = 1.0f - oneThird * b;
    k.c_[3] = oneThird * b - 0.5f;
    k.c_[4] = 2.5f - 1.5f * b;
    k.c_[5] = 2.0f * b - 4.0f;
    k.c_[6] = 2.0f - twoThirds * b;
#if defined(__SSE2__)
    for (int i = 0; i < 7; i++) k.cv_[i] = _mm_set1_ps(k.c_[i]);
#endif
    return k;
  }

  float operator()(float x) const {
    if (isGaussian_) return std::exp((-2.0f * x) * x);
    float t = absf(x);
    if (t < 1.0f) return ((c_[0] * t + c_[1]) * t) * t + c_[2];
    if (t < 2.0f) return ((c_[3] * t + c_[4]) * t + c_[5]) * t + c_[6];
    return 0.0f;
  }

  // out[i] = (*this)(x1 + float(i) * step) for i in [0, n). The cubic is
  // evaluated four taps at a time with the same float operations per tap,
  // each four stored whole: out has room for n rounded up to a multiple of 4,
  // and what lies past n there is not part of the result. Out of line: in
  // the lookups that call it, its registers would cost more than the call.
  PTEX_FILTER_NOINLINE void fill(float* out, int n, float x1, float step) const {
    int i = 0;
#if defined(__SSE2__)
    if (!isGaussian_) {
      const __m128 start = _mm_set1_ps(x1), vstep = _mm_set1_ps(step);
      __m128 index = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
      for (; i < n; i += 4) {
        _mm_storeu_ps(out + i, cubicOf(_mm_add_ps(start, _mm_mul_ps(index, vstep))));
        index = _mm_add_ps(index, _mm_set1_ps(4.0f));
      }
      return;
    }
#endif
    for (; i < n; i++) out[i] = (*this)(x1 + float(i) * step);
  }

  // The pair-blended weights of a kernel lerped toward the next coarser level,
  // out[i] and out[i + 1] for i = 0, 2, ... below n: with xa = x1 + i * step,
  // xb = xa + step and xc = (xa + xb) * 0.5, kc = K(xc) * lerp2, out[i] =
  // K(xa) * lerp1 + kc and out[i + 1] = K(xb) * lerp1 + kc. The cubic takes
  // four pairs at a time with the same float operations per pair; out has
  // room for n rounded up to a multiple of 8.
  void fillLerpedPairs(float* out, int n, float x1, float step, float lerp1, float lerp2) const {
    int i = 0;
#if defined(__SSE2__)
    if (!isGaussian_) {
      const __m128 start = _mm_set1_ps(x1), vstep = _mm_set1_ps(step);
      const __m128 l1 = _mm_set1_ps(lerp1), l2 = _mm_set1_ps(lerp2), half = _mm_set1_ps(0.5f);
      __m128 index = _mm_setr_ps(0.0f, 2.0f, 4.0f, 6.0f);
      for (; i < n; i += 8) {
        const __m128 xa = _mm_add_ps(start, _mm_mul_ps(index, vstep));
        const __m128 xb = _mm_add_ps(xa, vstep);
        const __m128 xc = _mm_mul_ps(_mm_add_ps(xa, xb), half);
        const __m128 kc = _mm_mul_ps(cubicOf(xc), l2);
        const __m128 ka = _mm_add_ps(_mm_mul_ps(cubicOf(xa), l1), kc);
        const __m128 kb = _mm_add_ps(_mm_mul_ps(cubicOf(xb), l1), kc);
        _mm_storeu_ps(out + i, _mm_unpacklo_ps(ka, kb));
        _mm_storeu_ps(out + i + 4, _mm_unpackhi_ps(ka, kb));
        index = _mm_add_ps(index, _mm_set1_ps(8.0f));
      }
      return;
    }
#endif
    for (; i < n; i += 2) {
      float xa = x1 + float(i) * step;
      float xb = xa + step;
      float xc = (xa + xb) * 0.5f;
      float kc = (*this)(xc)*lerp2;
      out[i] = (*this)(xa)*lerp1 + kc;
      out[i + 1] = (*this)(xb)*lerp1 + kc;
    }
  }

  // fill(out, 4, x1, 1.0f), the taps of a one-texel kernel: x1 + i * 1 is x1 + i exactly.
  void fillFourUnit(float* out, float x1) const {
#if defined(__SSE2__)
    if (!isGaussian_) {
      _mm_storeu_ps(out, cubicOf(_mm_add_ps(_mm_set1_ps(x1), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f))));
      return;
    }
#endif
    fill(out, 4, x1, 1.0f);
  }

 private:
  KernelFunction() : isGaussian_(true), c_{} {}

#if defined(__SSE2__)
  __m128 c(int i) const { return cv_[i]; }

  // The cubic at four positions, with the scalar form's operations per lane.
  __m128 cubicOf(__m128 x) const {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 t = _mm_and_ps(x, absMask);
    const __m128 nearPart =
        _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c(0), t), c(1)), t), t), c(2));
    const __m128 farPart = _mm_add_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c(3), t), c(4)), t), c(5)), t),
        c(6));
    const __m128 isNear = _mm_cmplt_ps(t, one);
    const __m128 isFar = _mm_andnot_ps(isNear, _mm_cmplt_ps(t, two));
    return _mm_or_ps(_mm_and_ps(isNear, nearPart), _mm_and_ps(isFar, farPart));
  }
#endif

  bool isGaussian_;
  float c_[7];
#if defined(__SSE2__)
  // The coefficients in every lane, so that each kernel built reads them
  // as they are instead of spreading them again.
  __m128 cv_[7] = {};
#endif
};

}  // namespace Filtering

PTEX_NAMESPACE_END
