#pragma once

// A separable filter kernel laid over the texel grid of one face at one
// resolution: texel (u + a, v + b) gets weight ku[a] * kv[b]. The origin may lie
// outside the face while the kernel reaches over an edge; the kernel is then cut
// into pieces that are re-expressed in the neighbours' frames.

#include "FilterMath.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

struct SeparableKernel {
  // Built kernels have at most 10 weights an axis; one up-res step can double
  // that for the few-weight kernels of low resolutions.
  static constexpr int kMaxWeights = 16;

  int ulog2 = 0, vlog2 = 0;  // resolution whose texel grid the kernel is in
  int u = 0, v = 0;          // texel index of the first weight on each axis
  int uw = 0, vw = 0;        // number of weights on each axis
  int rot = 0;               // quarter turns applied since it left its face whole
  float ku[kMaxWeights];     // only [0, uw) and [0, vw) are meaningful
  float kv[kMaxWeights];

  int resU() const { return 1 << ulog2; }
  int resV() const { return 1 << vlog2; }
  bool empty() const { return uw <= 0 || vw <= 0; }
  // Whether the kernel reaches past each edge of its face's texel grid.
  bool pastRight() const { return u + uw > resU(); }
  bool pastLeft() const { return u < 0; }
  bool pastTop() const { return v + vw > resV(); }
  bool pastBottom() const { return v < 0; }
  // Whether its grid is finer than res on either axis (a face of res holds no such texels).
  bool finerThan(Ptex::Res res) const { return ulog2 > res.ulog2 || vlog2 > res.vlog2; }

  // (sum ku) * (sum kv), each summed from index 0 upward.
  float weight() const;

  // Drops exact zeros from both ends of both axes.
  PTEX_FILTER_ALWAYS_INLINE void stripZeros();

  // Halves the u (v) resolution, summing weights that fall into one coarse texel.
  void downresU();
  void downresV();
  // Doubles the u (v) resolution, halving every weight into two.
  void upresU();
  void upresV();

  // Re-expresses the kernel turned by r quarter turns counter-clockwise.
  void rotate(int r);

  // Folds the part beyond an edge onto the edge texels, or drops it when the
  // border is black. A kernel lying wholly beyond the edge becomes empty.
  void mergeRight(bool black);
  void mergeLeft(bool black);
  void mergeTop(bool black);
  void mergeBottom(bool black);

  // Moves the part beyond an edge into `piece`, expressed in the texel grid of
  // a copy of this face placed across that edge.
  void splitRight(SeparableKernel& piece);
  void splitLeft(SeparableKernel& piece);
  void splitTop(SeparableKernel& piece);
  void splitBottom(SeparableKernel& piece);
  // The three above by edge number (Ptex::e_bottom, e_right, e_top, e_left).
  bool pastEdge(int e) const;
  void mergeEdge(int e, bool black);
  void splitEdge(int e, SeparableKernel& piece);

  // A piece crossing edge e from a main face into the subfaces along it (each
  // half as long, same texel size). Returns whether it lands in the subface
  // the main face's adjacency names.
  bool toSubface(int e);
  // A piece crossing edge e from a subface into a main face twice its size.
  void toMainface(int e);

  // Turns a corner piece into the same symmetric kernel for every face round a
  // vertex of high valence; returns its weight (limited against w0).
  float makeSymmetric(float w0);

  // Drops weights outside [0, resU) x [0, resV). Kernels built from sound
  // input never reach there; this keeps odd input from reading out of bounds.
  void clipToFace();

 private:
  void stripEndZeros();
  void flipU();
  void flipV();
  void swapUV();
};

namespace kernelDetail {

// Whether any of four weights is zero (of either sign), as x == 0.0f tests it.
inline bool anyZero(float a, float b, float c, float d) {
#if defined(__SSE2__)
  const __m128 w = _mm_setr_ps(a, b, c, d);
  return _mm_movemask_ps(_mm_cmpeq_ps(w, _mm_setzero_ps())) != 0;
#else
  return a == 0.0f || b == 0.0f || c == 0.0f || d == 0.0f;
#endif
}

inline float sumOf(const float* k, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; i++) s += k[i];
  return s;
}

inline void dropFront(float* k, int& n, int count) {
  if (count >= n) {
    n = 0;
    return;
  }
  std::copy(k + count, k + n, k);
  n -= count;
}

// Weights summed pairwise into coarse texels; an odd origin starts with a lone weight.
inline void downres(float* k, int& n, int& origin, int& log2) {
  int out = 0, i = 0;
  if (origin & 1) k[out++] = k[i++];
  for (; i + 1 < n; i += 2) k[out++] = k[i] + k[i + 1];
  if (i < n) k[out++] = k[i];
  n = out;
  origin /= 2;
  log2 -= 1;
}

inline void upres(float* k, int& n, int& origin, int& log2) {
  // Never grows past the capacity; only malformed adjacency could ask for that.
  int keep = mini(n, SeparableKernel::kMaxWeights / 2);
  for (int i = keep - 1; i >= 0; i--) {
    float half = k[i] * 0.5f;
    k[2 * i] = half;
    k[2 * i + 1] = half;
  }
  n = 2 * keep;
  origin *= 2;
  log2 += 1;
}

// Folds (or drops) the `count` weights past the high end of an axis.
inline void mergeHigh(float* k, int& n, int count, bool black) {
  if (count <= 0) return;
  if (count >= n) {
    n = 0;
    return;
  }
  int inside = n - count;
  if (!black) k[inside - 1] += sumOf(k + inside, count);
  n = inside;
}

// Folds (or drops) the `count` weights before the low end of an axis.
inline void mergeLow(float* k, int& n, int& origin, int count, bool black) {
  if (count <= 0) return;
  origin = 0;
  if (count >= n) {
    n = 0;
    return;
  }
  if (!black) k[count] += sumOf(k, count);
  kernelDetail::dropFront(k, n, count);
}

// Moves the weights past the high end of an axis of `res` texels out of k
// into the piece's axis (pk, pn, pOrigin), a copy of this one, re-expressed
// from the start of the next face. False when the whole axis lay past the end
// and moved unchanged.
inline bool splitHigh(float* k, int& n, int& origin, int res, float* pk, int& pn, int& pOrigin) {
  const int count = origin + n - res;
  if (count >= n) {
    pOrigin -= res;
    n = 0;
    origin = 0;
    return false;
  }
  pOrigin = 0;
  pn = count;
  std::copy(k + (n - count), k + n, pk);
  n -= count;
  return true;
}

// The same for the weights before the low end, re-expressed from the end of
// the previous face; the piece's weights are the copy's first ones.
inline bool splitLow(float* k, int& n, int& origin, int res, int& pn, int& pOrigin) {
  const int count = -origin;
  if (count >= n) {
    pOrigin += res;
    n = 0;
    origin = 0;
    return false;
  }
  pOrigin = res - count;
  pn = count;
  dropFront(k, n, count);
  origin = 0;
  return true;
}

}  // namespace kernelDetail

inline float SeparableKernel::weight() const {
  return kernelDetail::sumOf(ku, uw) * kernelDetail::sumOf(kv, vw);
}

PTEX_FILTER_ALWAYS_INLINE void SeparableKernel::stripZeros() {
  // Built kernels seldom end in a zero: one test of the four end weights
  // settles the usual case.
  if (uw > 0 && vw > 0 && !kernelDetail::anyZero(ku[0], ku[uw - 1], kv[0], kv[vw - 1])) return;
  stripEndZeros();
}

inline void SeparableKernel::stripEndZeros() {
  int lead = 0;
  while (lead < uw && ku[lead] == 0.0f) lead++;
  if (lead) kernelDetail::dropFront(ku, uw, lead);
  u += lead;
  while (uw > 0 && ku[uw - 1] == 0.0f) uw--;

  lead = 0;
  while (lead < vw && kv[lead] == 0.0f) lead++;
  if (lead) kernelDetail::dropFront(kv, vw, lead);
  v += lead;
  while (vw > 0 && kv[vw - 1] == 0.0f) vw--;
}

inline void SeparableKernel::downresU() { kernelDetail::downres(ku, uw, u, ulog2); }
inline void SeparableKernel::downresV() { kernelDetail::downres(kv, vw, v, vlog2); }
inline void SeparableKernel::upresU() { kernelDetail::upres(ku, uw, u, ulog2); }
inline void SeparableKernel::upresV() { kernelDetail::upres(kv, vw, v, vlog2); }

inline void SeparableKernel::flipU() {
  u = resU() - u - uw;
  std::reverse(ku, ku + uw);
}

inline void SeparableKernel::flipV() {
  v = resV() - v - vw;
  std::reverse(kv, kv + vw);
}

inline void SeparableKernel::swapUV() {
  std::swap(ulog2, vlog2);
  std::swap(u, v);
  std::swap(uw, vw);
  float t[kMaxWeights];
  std::memcpy(t, ku, sizeof t);
  std::memcpy(ku, kv, sizeof ku);
  std::memcpy(kv, t, sizeof kv);
}

inline void SeparableKernel::rotate(int r) {
  switch (r & 3) {
    case 0:
      return;
    case 1:
      flipU();
      swapUV();
      break;
    case 2:
      flipU();
      flipV();
      break;
    case 3:
      flipV();
      swapUV();
      break;
  }
  rot = (rot + r) & 3;
}

inline void SeparableKernel::mergeRight(bool black) {
  kernelDetail::mergeHigh(ku, uw, u + uw - resU(), black);
}
inline void SeparableKernel::mergeTop(bool black) {
  kernelDetail::mergeHigh(kv, vw, v + vw - resV(), black);
}
inline void SeparableKernel::mergeLeft(bool black) { kernelDetail::mergeLow(ku, uw, u, -u, black); }
inline void SeparableKernel::mergeBottom(bool black) {
  kernelDetail::mergeLow(kv, vw, v, -v, black);
}

inline void SeparableKernel::splitRight(SeparableKernel& piece) {
  piece = *this;
  if (kernelDetail::splitHigh(ku, uw, u, resU(), piece.ku, piece.uw, piece.u)) piece.rot = 0;
}

inline void SeparableKernel::splitLeft(SeparableKernel& piece) {
  piece = *this;
  if (kernelDetail::splitLow(ku, uw, u, resU(), piece.uw, piece.u)) piece.rot = 0;
}

inline void SeparableKernel::splitTop(SeparableKernel& piece) {
  piece = *this;
  if (kernelDetail::splitHigh(kv, vw, v, resV(), piece.kv, piece.vw, piece.v)) piece.rot = 0;
}

inline void SeparableKernel::splitBottom(SeparableKernel& piece) {
  piece = *this;
  if (kernelDetail::splitLow(kv, vw, v, resV(), piece.vw, piece.v)) piece.rot = 0;
}

inline bool SeparableKernel::pastEdge(int e) const {
  switch (e & 3) {
    case Ptex::e_bottom:
      return pastBottom();
    case Ptex::e_right:
      return pastRight();
    case Ptex::e_top:
      return pastTop();
    default:
      return pastLeft();
  }
}

inline void SeparableKernel::mergeEdge(int e, bool black) {
  switch (e & 3) {
    case Ptex::e_bottom:
      return mergeBottom(black);
    case Ptex::e_right:
      return mergeRight(black);
    case Ptex::e_top:
      return mergeTop(black);
    default:
      return mergeLeft(black);
  }
}

inline void SeparableKernel::splitEdge(int e, SeparableKernel& piece) {
  switch (e & 3) {
    case Ptex::e_bottom:
      return splitBottom(piece);
    case Ptex::e_right:
      return splitRight(piece);
    case Ptex::e_top:
      return splitTop(piece);
    default:
      return splitLeft(piece);
  }
}

inline bool SeparableKernel::toSubface(int e) {
  if (ulog2 == 0) upresU();
  if (vlog2 == 0) upresV();
  if (ulog2 > 0) ulog2--;
  if (vlog2 > 0) vlog2--;
  int ru = resU(), rv = resV();
  bool primary = false;
  switch (e & 3) {
    case 0:
      primary = u < ru;
      v -= rv;
      if (!primary) u -= ru;
      break;
    case 1:
      primary = v < rv;
      if (!primary) v -= rv;
      break;
    case 2:
      primary = u >= ru;
      if (primary) u -= ru;
      break;
    case 3:
      primary = v >= rv;
      u -= ru;
      if (primary) v -= rv;
      break;
  }
  return primary;
}

inline void SeparableKernel::toMainface(int e) {
  switch (e & 3) {
    case 0:
      v += resV();
      break;
    case 1:
      break;
    case 2:
      u += resU();
      break;
    case 3:
      u += resU();
      v += resV();
      break;
  }
  ulog2++;
  vlog2++;
}

inline float SeparableKernel::makeSymmetric(float w0) {
  if (ulog2 > vlog2) {
    while (ulog2 > vlog2) downresU();
  } else {
    while (vlog2 > ulog2) downresV();
  }
  int m = mini(uw, vw);
  uw = vw = m;
  float sum = 0.0f;
  for (int i = 0; i < m; i++) {
    float s = ku[i] + kv[i];
    ku[i] = kv[i] = s;
    sum += s;
  }
  float wn = sum * sum;
  float scale = wn == 0.0f ? 1.0f : w0 / wn;
  if (scale >= 1.0f) return wn;
  if (scale < -1.0f) {
    for (int i = 0; i < m; i++) ku[i] = -ku[i];
    return -wn;
  }
  for (int i = 0; i < m; i++) ku[i] *= scale;
  return w0;
}

inline void SeparableKernel::clipToFace() {
  if (u >= 0 && v >= 0 && u + uw <= resU() && v + vw <= resV()) return;
  // Same effect as dropping the weights at black borders on every side.
  mergeLeft(true);
  mergeRight(true);
  mergeBottom(true);
  mergeTop(true);
}

}  // namespace Filtering

PTEX_NAMESPACE_END
