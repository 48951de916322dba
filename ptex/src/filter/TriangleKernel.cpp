#include "TriangleKernel.h"

#include "FilterMath.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

const float kSqrt3 = 1.7320508f;
const float kHalfSqrt3 = kSqrt3 * 0.5f;
const float kTwoBySqrt3 = 2.0f / kSqrt3;
const float kFourThirds = 4.0f / 3.0f;
const float kWidthScale = 3.5f * 3.5f;  // the kernel reaches 3.5 standard deviations
const float kMaxEccentricity = 15.0f;

// Footprint entries past this are clamped: the kernel has long reached its
// largest extent there, and the squares below stay finite.
const float kMaxFootprint = 1e4f;

float limited(float x) { return minf(maxf(nanToZero(x), -kMaxFootprint), kMaxFootprint); }

// How one coordinate of the neighbour's frame comes from this face's
// coordinates: offset - (u, v or w).
struct CoordinateMap {
  int source;  // 0 u, 1 v, 2 w
  float offset;
};

enum EllipseTurn { sameEllipse, turnP, turnQ };

struct EdgeCrossing {
  CoordinateMap u, v, w;
  EllipseTurn turn;
};

// Indexed by [edge][adjacent edge]. The crossed edge's own coordinate becomes
// the negated coordinate of the neighbour's edge; the other two become 1 - x.
const EdgeCrossing kCrossings[3][3] = {
    {{{0, 1}, {1, 0}, {2, 1}, sameEllipse},
     {{2, 1}, {0, 1}, {1, 0}, turnP},
     {{1, 0}, {2, 1}, {0, 1}, turnQ}},
    {{{1, 1}, {2, 0}, {0, 1}, turnQ},
     {{0, 1}, {1, 1}, {2, 0}, sameEllipse},
     {{2, 0}, {0, 1}, {1, 1}, turnP}},
    {{{2, 1}, {0, 0}, {1, 1}, turnP},
     {{1, 1}, {2, 1}, {0, 0}, turnQ},
     {{0, 0}, {1, 1}, {2, 1}, sameEllipse}},
};

}  // namespace

TriangleKernel TriangleKernel::build(float u, float v, float uw1, float vw1, float uw2, float vw2,
                                     float width, float blur, int faceLog2) {
  uw1 = limited(uw1);
  vw1 = limited(vw1);
  uw2 = limited(uw2);
  vw2 = limited(vw2);
  width = limited(width);
  blur = limited(blur);

  // The ellipse having the two vectors, scaled by width/2, as conjugate semi-diameters.
  float sAC = (0.25f * width) * width;
  float sB = -2.0f * sAC;
  float A = (vw1 * vw1 + vw2 * vw2) * sAC;
  float B = (uw1 * vw1 + uw2 * vw2) * sB;
  float C = (uw1 * uw1 + uw2 * uw2) * sAC;

  // Into the equilateral domain, where the minimum sizes are isotropic.
  float Ac = 0.75f * A;
  float Bc = kHalfSqrt3 * (B - A);
  float Cc = ((0.25f * A) - (0.5f * B)) + C;

  const float ratio =
      (kMaxEccentricity * kMaxEccentricity + 1.0f) / (kMaxEccentricity * kMaxEccentricity - 1.0f);
  float X = std::sqrt((Ac - Cc) * (Ac - Cc) + Bc * Bc);
  float be = 0.5f * (ratio * X - (Ac + Cc));
  float texel = 0.5f / float(1 << faceLog2);
  float bt = texel * texel;
  float bb = (0.25f * blur) * blur;
  float b = maxf(bb, maxf(be, bt));
  Ac += b;
  Cc += b;

  float m = std::sqrt(2.0f * (Ac * Cc - (0.25f * Bc) * Bc) / ((Ac + Cc) + X));

  TriangleKernel k;
  k.reslog2 = maxi(0, resFromWidth(2.0f * m));

  A = kFourThirds * Ac;
  B = kTwoBySqrt3 * Bc + A;
  C = ((-0.25f * A) + (0.5f * B)) + Cc;
  A *= kWidthScale;
  B *= kWidthScale;
  C *= kWidthScale;

  float du = minf(std::sqrt(C), 1.0f);
  float dv = minf(std::sqrt(A), 1.0f);
  float dw = minf(std::sqrt((A - B) + C), 1.0f);
  float w = (1.0f - u) - v;
  k.u = u;
  k.v = v;
  k.u1 = u - du;
  k.u2 = u + du;
  k.v1 = v - dv;
  k.v2 = v + dv;
  k.w1 = w - dw;
  k.w2 = w + dw;
  k.A = A;
  k.B = B;
  k.C = C;
  return k;
}

void TriangleKernel::crossEdge(int e, int ae) {
  if (e < 0 || e > 2 || ae < 0 || ae > 2) return;
  const EdgeCrossing& x = kCrossings[e][ae];
  const float centre[3] = {u, v, (1.0f - u) - v};
  const float lo[3] = {u1, v1, w1};
  const float hi[3] = {u2, v2, w2};
  auto centreOf = [&](const CoordinateMap& m) { return m.offset - centre[m.source]; };
  auto lowOf = [&](const CoordinateMap& m) { return m.offset - hi[m.source]; };
  auto highOf = [&](const CoordinateMap& m) { return m.offset - lo[m.source]; };

  u = centreOf(x.u);
  v = centreOf(x.v);
  u1 = lowOf(x.u);
  u2 = highOf(x.u);
  v1 = lowOf(x.v);
  v2 = highOf(x.v);
  w1 = lowOf(x.w);
  w2 = highOf(x.w);

  float a = A, b = B, c = C;
  switch (x.turn) {
    case sameEllipse:
      break;
    case turnP:
      A = c;
      B = 2.0f * c - b;
      C = (a + c) - b;
      break;
    case turnQ:
      A = (a + c) - b;
      B = 2.0f * a - b;
      C = a;
      break;
  }
}

}  // namespace Filtering

PTEX_NAMESPACE_END
