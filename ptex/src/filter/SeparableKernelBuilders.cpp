#include "SeparableKernelBuilders.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

// Weights for w < 0.25 at the level whose texels the width spans 1..2 of.
void normalCase(KernelAxis& axis, float x, float w, int r, float lerp1, float lerp2,
                const KernelFunction& k) {
  float res = float(1 << r);
  float p = x * res - 0.5f;
  float wp = w * res;
  float d = 2.0f * wp;
  int a = truncToInt(ceilSmall(p - d));
  int b = truncToInt(ceilSmall(p + d));
  float step = 1.0f / wp;
  float* kw = axis.weights;
  if (lerp2 == 0.0f) {
    axis.first = a;
    axis.count = b - a;
    float x1 = (float(a) - p) / wp;
    k.fill(kw, axis.count, x1, step);
    return;
  }
  // Pairs of fine weights blended toward one shared weight: the next coarser level.
  a = roundDownEven(a);
  b = roundUpEven(b);
  axis.first = a;
  axis.count = b - a;
  float x1 = (float(a) - p) * step;
  k.fillLerpedPairs(kw, axis.count, x1, step, lerp1, lerp2);
}

// 0.25 <= w < 0.5: 4 texels a face; K at plain texel distances, blended toward a Hermite.
void quarterCase(KernelAxis& axis, float x, float w, float lerp1, float lerp2,
                 const KernelFunction& k) {
  axis.log2 = 2;
  float p = x * 4.0f - 0.5f;
  int a = roundDownEven(truncToInt(ceilSmall(p - 2.0f)));
  int b = roundUpEven(truncToInt(ceilSmall(p + 2.0f)));
  axis.first = a;
  axis.count = b - a;
  float x1 = float(a) - p;
  float s = 1.0f / (w + 0.75f);
  float* kw = axis.weights;
  for (int i = 0; i < axis.count; i += 2) {
    float xa = x1 + float(i);
    float xb = xa + 1.0f;
    float xc = (xa + xb) * 0.25f;
    float h = hermite(xc * s) * lerp2;
    kw[i] = k(xa) * lerp1 + h;
    kw[i + 1] = k(xb) * lerp1 + h;
  }
}

// 0.5 <= w < 1: 2 texels a face, Hermite weights only (K is not used).
void halfCase(KernelAxis& axis, float x, float w, float lerp1, float lerp2) {
  axis.log2 = 1;
  float p = x * 2.0f - 0.5f;
  axis.first = truncToInt(floorSmall(x - 0.5f)) * 2;
  axis.count = 4;
  float x1 = float(axis.first) - p;
  float s = 1.0f / (w * 1.5f + 0.5f);
  float* kw = axis.weights;
  for (int i = 0; i < 4; i += 2) {
    float xa = x1 + float(i);
    float xb = xa + 1.0f;
    float xc = (xa + xb) * 0.5f;
    float h = hermite(xc * s) * lerp2;
    kw[i] = hermite(xa * s) * lerp1 + h;
    kw[i + 1] = hermite(xb * s) * lerp1 + h;
  }
}

// w >= 1: one texel a face, a smooth blend of this face's value and the neighbour's.
void wholeFaceCase(KernelAxis& axis, float x) {
  axis.log2 = 0;
  float p = x - 0.5f;
  float fl = floorSmall(p);
  axis.first = truncToInt(fl);
  axis.count = 2;
  axis.weights[0] = hermite(p - fl);
  axis.weights[1] = 1.0f - axis.weights[0];
}

}  // namespace

void buildWidth4AxisWide(KernelAxis& axis, float x, float width, int faceLog2, bool lerp,
                         const KernelFunction& k) {
  float w = maxf(width, recip2(faceLog2));
  if (w >= 1.0f) {
    wholeFaceCase(axis, x);
    return;
  }
  int r = resFromWidth(w);
  float lerp2 = 0.0f;
  if (lerp) {
    float wlo = recip2(r);
    lerp2 = (w - wlo) / wlo;
  }
  float lerp1 = 1.0f - lerp2;
  if (w < 0.25f) {
    axis.log2 = r;
    normalCase(axis, x, w, r, lerp1, lerp2, k);
  } else if (w < 0.5f) {
    quarterCase(axis, x, w, lerp1, lerp2, k);
  } else {
    halfCase(axis, x, w, lerp1, lerp2);
  }
}

}  // namespace Filtering

PTEX_NAMESPACE_END
