#include "SeparableFilter.h"

#include "FaceRecordChecks.h"
#include "FineBoxKernel.h"
#include "SeparableKernelBuilders.h"
#include "util/Prefetch.h"

#include <memory>

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

// Border mode applied to one sample coordinate; `black` is set when the
// coordinate lies so far outside that the result is black.
float wrapCoordinate(float x, bool isBlack, bool isPeriodic, bool& black) {
  if (isBlack) {
    if (x <= -1.0f || x >= 2.0f) black = true;
    return x;
  }
  if (isPeriodic) {
    float wrapped = x - std::floor(x);
    return wrapped == wrapped ? wrapped : 0.0f;  // an infinite x has no place in [0, 1)
  }
  return minf(maxf(x, 0.0f), 1.0f);
}

// result[i] = acc[i] * scale; four channels, the commonest count, in one go.
void scaleInto(float* result, const float* acc, int n, float scale) {
#if defined(__SSE2__)
  if (n == 4) {
    _mm_storeu_ps(result, _mm_mul_ps(_mm_loadu_ps(acc), _mm_set1_ps(scale)));
    return;
  }
#endif
  for (int i = 0; i < n; i++) result[i] = acc[i] * scale;
}

// A piece that reached this face through rot quarter turns carries its first two
// channels as a tangent vector in the neighbour's frame; turn it back.
void addRotated(float* acc, const float* t, int n, int rot) {
  switch (rot) {
    case 1:
      acc[0] -= t[1];
      acc[1] += t[0];
      break;
    case 2:
      acc[0] -= t[0];
      acc[1] -= t[1];
      break;
    case 3:
      acc[0] += t[1];
      acc[1] -= t[0];
      break;
  }
  for (int c = 2; c < n; c++) acc[c] += t[c];
}

}  // namespace

SeparableFilter::SeparableFilter(const FilterRecipe& recipe, const PtexTexture::Info& info,
                                 Shape shape, KernelFunction::Choice k)
    : MemoizedEval(info, info.edgeFilterMode != Ptex::efm_tanvec, recipe),
      faces_(recipe.tx),
      dt_(info.dataType),
      uBlack_(info.uBorderMode == Ptex::m_black),
      vBlack_(info.vBorderMode == Ptex::m_black),
      uPeriodic_(info.uBorderMode == Ptex::m_periodic),
      vPeriodic_(info.vBorderMode == Ptex::m_periodic),
      tanvec_(info.edgeFilterMode == Ptex::efm_tanvec),
      clampBorders_(!uBlack_ && !vBlack_ && !uPeriodic_ && !vPeriodic_),
      shape_(shape),
      pixelSize_(size_t(info.numChannels) * size_t(DataSize(info.dataType))),
      k_(KernelFunction::chosen(k)) {}

void SeparableFilter::release() {
  memo_.forget();  // taken back, it answers from the texture's data alone, as a new filter
  parkOrDelete();
}

PTEX_FILTER_ALWAYS_INLINE bool SeparableFilter::evalChannels(float* result, const ChannelRange& ch,
                                                             int faceid, const float* args) {
  faces_.bind(numFaces_);
  if (!faces_.direct() || !clampBorders_) return evalChannelsAny(result, ch, faceid, args);
  // The commonest lookup, on a main face of our reader with clamped borders:
  // the steps below for it alone, each giving what the general ones give.
  const Ptex::FaceInfo& f = faces_.directInfo(faceid);
  if ((f.flags & (Ptex::FaceInfo::flag_nbconstant | Ptex::FaceInfo::flag_subface)) ||
      !isUsableRes(f.res))
    return evalChannelsAny(result, ch, faceid, args);
  const float u = minf(maxf(nanToZero(args[0]), 0.0f), 1.0f);
  const float v = minf(maxf(nanToZero(args[1]), 0.0f), 1.0f);
  const float uw = absf(args[2]) + absf(args[4]);
  const float vw = absf(args[3]) + absf(args[5]);
  const float width = args[6], blur = args[7];
  const float uWidth = nanToZero(uw * width + blur), vWidth = nanToZero(vw * width + blur);
  // A kernel narrower than two texels of the face on both axes reads the
  // face's own texels round (u, v), from the two rows whose texel centres lie
  // either side of it: asked of the memory now, they arrive while the kernel
  // is built.
  const auto* full = static_cast<const uint8_t*>(faces_.fullResTexels(faceid, f));
  if (shape_ == Shape::box && full && uWidth <= recip2(f.res.ulog2) &&
      vWidth <= recip2(f.res.vlog2)) {
    const int fine = evalFineBox(result, ch, full, f.res, u, v, uWidth, vWidth);
    if (fine >= 0) return fine != 0;
  }
  if (full && uWidth < recip2(f.res.ulog2 - 1) && vWidth < recip2(f.res.vlog2 - 1)) {
    const int resU = f.res.u(), resV = f.res.v();
    // In [0, res - 1], as u and v are in [0, 1].
    const int i = int(u * float(resU) - 0.5f), j = int(v * float(resV) - 0.5f);
    const size_t rowBytes = size_t(resU) * pixelSize_;
    const uint8_t* row = full + size_t(j) * rowBytes + size_t(i) * pixelSize_;
    prefetchForRead(row);
    prefetchForRead(row + rowBytes * size_t(j + 1 < resV));
  }
  SeparableKernel k;
  const bool boxOfTwoOrThree = buildKernel(k, u, v, uWidth, vWidth, f.res);
  k.stripZeros();
  const void* texels = texelsWithinFace(faceid, k, f.res, full);
  if (texels && packedRgba8(ch, k)) {
    // A box between one texel of the face and the whole face has 2 or 3
    // weights an axis, as the position falls: summed as 3 x 3, with no
    // branch on the counts.
    if (boxOfTwoOrThree && fitsThreeByThree(k)) return sumPackedRgba8Box3(result, texels, k);
    return sumPackedRgba8(result, texels, k);
  }
  return applyKernel(result, ch, faceid, f, k, texels);
}

PTEX_FILTER_ALWAYS_INLINE int SeparableFilter::evalFineBox(float* result, const ChannelRange& ch,
                                                           const uint8_t* texels, Ptex::Res res,
                                                           float u, float v, float uWidth,
                                                           float vWidth) const {
#if defined(__SSE2__)
  // buildBoxAxis's one-texel case comes after its whole-face one.
  FineBox box;
  if (!packedRgba8Layout(dt_, ch) || uWidth >= 1.0f || vWidth >= 1.0f || !fineBox(box, u, v, res))
    return -1;
  return sumFineBoxRgba8(result, texels, res.u(), box);
#else
  (void)result;
  (void)ch;
  (void)texels;
  (void)res;
  (void)u;
  (void)v;
  (void)uWidth;
  (void)vWidth;
  return -1;
#endif
}

bool SeparableFilter::evalChannelsAny(float* result, const ChannelRange& ch, int faceid,
                                      const float* args) {
  float u = args[0], v = args[1];
  const float uw1 = args[2], vw1 = args[3], uw2 = args[4], vw2 = args[5], width = args[6],
              blur = args[7];
  const int n = ch.count;

  const Ptex::FaceInfo& f = faces_.info(faceid);
  if (f.isNeighborhoodConstant()) {
    bool wrote = false;
    faces_.wholeFace(faceid, [&](const void* pixel, bool) {
      if (pixel) convertPixel(result, pixel, dt_, ch);
      wrote = pixel != nullptr;
    });
    return wrote;
  }
  if (!isUsableRes(f.res)) return false;

  bool black = false;
  u = wrapCoordinate(nanToZero(u), uBlack_, uPeriodic_, black);
  v = wrapCoordinate(nanToZero(v), vBlack_, vPeriodic_, black);
  if (black) {
    for (int i = 0; i < n; i++) result[i] = 0.0f;
    return true;
  }

  float uw = absf(uw1) + absf(uw2);
  float vw = absf(vw1) + absf(vw2);
  SeparableKernel k;
  if (f.isSubface()) {
    // Built as one quarter of a main face twice the size: same texel size, half the width.
    float uwf = nanToZero(uw * width + blur * 2.0f);
    float vwf = nanToZero(vw * width + blur * 2.0f);
    Ptex::Res doubled(int8_t(f.res.ulog2 + 1), int8_t(f.res.vlog2 + 1));
    buildKernel(k, u * 0.5f, v * 0.5f, uwf * 0.5f, vwf * 0.5f, doubled);
    if (k.ulog2 == 0) k.upresU();
    if (k.vlog2 == 0) k.upresV();
    k.ulog2--;
    k.vlog2--;
  } else {
    buildKernel(k, u, v, nanToZero(uw * width + blur), nanToZero(vw * width + blur), f.res);
  }
  k.stripZeros();
  const void* texels = f.isSubface()
                           ? nullptr
                           : texelsWithinFace(faceid, k, f.res, faces_.packedTexels(faceid, f.res));
  if (texels && packedRgba8(ch, k)) return sumPackedRgba8(result, texels, k);
  return applyKernel(result, ch, faceid, f, k, texels);
}

bool SeparableFilter::applyKernel(float* result, const ChannelRange& ch, int faceid,
                                  const Ptex::FaceInfo& f, SeparableKernel& k, const void* texels) {
  const int n = ch.count;
  // Accumulators (and the turned-piece buffer after them) on the stack for up
  // to 16 channels, which are cleared whole in a few wide stores.
  const int kStackChannels = 16;
  float stackAcc[2 * kStackChannels];
  std::unique_ptr<float[]> heapAcc;
  float* acc = stackAcc;
  if (n > kStackChannels) {
    heapAcc.reset(new float[2 * size_t(n)]());
    acc = heapAcc.get();
  } else {
    for (int i = 0; i < kStackChannels; i++) acc[i] = 0.0f;
  }

  Pass pass{acc, acc + n, ch, k.weight(), kMaxFaceVisits};
  // Checked here so lookups at finer levels skip the call altogether.
  const bool wholeFace = k.ulog2 == 0 && k.vlog2 == 0 && !f.isSubface();
  if (texels) {
    // Nothing to split, clip or carry: the general path would read these same texels.
    accumulateRect(acc, texels, dt_, ch, k.resU(), k.u, k.v, k.ku, k.uw, k.kv, k.vw);
  } else if (wholeFace ? !applyWholeFaceKernel(pass, k, faceid, f)
                       : !applyAcrossOneEdge(pass, k, faceid, f)) {
    splitAndApply(pass, k, faceid, f);
  }

  // No weight anywhere (a kernel wholly in a corner with no face): no value to give.
  if (pass.weight == 0.0f) return false;
  float scale = 1.0f / (pass.weight * OneValue(dt_));
  scaleInto(result, acc, n, scale);
  return true;
}

PTEX_FILTER_ALWAYS_INLINE bool SeparableFilter::buildKernel(SeparableKernel& k, float u, float v,
                                                            float uw, float vw,
                                                            Ptex::Res faceRes) const {
  // One choice of shape for both axes, each built straight into the kernel.
  KernelAxis au{0, 0, 0, k.ku}, av{0, 0, 0, k.kv};
  bool boxOfTwoOrThree = false;
  switch (shape_) {
    case Shape::bilinear:
      buildBilinearAxis(au, u, uw, faceRes.ulog2);
      buildBilinearAxis(av, v, vw, faceRes.vlog2);
      break;
    case Shape::box:
      boxOfTwoOrThree = buildBoxAxis(au, u, uw, faceRes.ulog2);
      boxOfTwoOrThree = buildBoxAxis(av, v, vw, faceRes.vlog2) || boxOfTwoOrThree;
      break;
    case Shape::width4:
      buildWidth4Axis(au, u, uw, faceRes.ulog2, recipe_.lerp, k_);
      buildWidth4Axis(av, v, vw, faceRes.vlog2, recipe_.lerp, k_);
      break;
  }
  k.ulog2 = au.log2;
  k.u = au.first;
  k.uw = au.count;
  k.vlog2 = av.log2;
  k.v = av.first;
  k.vw = av.count;
  k.rot = 0;
  return boxOfTwoOrThree;
}

PTEX_FILTER_ALWAYS_INLINE bool SeparableFilter::cutAtEdge(SeparableKernel& k,
                                                          const Ptex::FaceInfo& f, int edge,
                                                          SeparableKernel& piece) const {
  if (neighbour(f, edge) < 0) {
    k.mergeEdge(edge, edge & 1 ? uBlack_ : vBlack_);
    return false;
  }
  k.splitEdge(edge, piece);
  return true;
}

void SeparableFilter::applySideCorners(Pass& pass, SeparableKernel& piece, int faceid,
                                       const Ptex::FaceInfo& f, const bool* past,
                                       const EdgeSide& side) const {
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC unroll 2
#endif
  for (int edge : {int(Ptex::e_top), int(Ptex::e_bottom)}) {
    if (!past[edge]) continue;
    SeparableKernel corner;
    if (cutAtEdge(piece, f, edge, corner))
      applyToCorner(pass, corner, faceid, f,
                    edge == Ptex::e_top ? side.topCorner : side.bottomCorner);
  }
}

void SeparableFilter::splitAndApply(Pass& pass, SeparableKernel& k, int faceid,
                                    const Ptex::FaceInfo& f) const {
  if (k.empty() || pass.visitsLeft-- <= 0) return;

  // Decided once on entry; pieces removed below do not change them.
  bool past[4];
  for (int edge = 0; edge < 4; edge++) past[edge] = k.pastEdge(edge);

  if (recipe_.noedgeblend) {
    for (const EdgeSide& side : kEdgeSides)
      if (past[side.edge]) k.mergeEdge(side.edge, side.edge & 1 ? uBlack_ : vBlack_);
    apply(pass, k, faceid, f);
    return;
  }

  // Corner pieces exist only where both edge neighbours do; otherwise the
  // corner part is folded into the edge piece (or the kernel) first. Unrolled,
  // so that each side's kernel steps are chosen at compile time.
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC unroll 4
#endif
  for (const EdgeSide& side : kEdgeSides) {
    if (!past[side.edge]) continue;
    SeparableKernel piece;
    if (!cutAtEdge(k, f, side.edge, piece)) continue;
    if (side.edge & 1) applySideCorners(pass, piece, faceid, f, past, side);
    crossEdge(pass, piece, faceid, f, side.edge);
  }
  apply(pass, k, faceid, f);
}

void SeparableFilter::crossEdge(Pass& pass, SeparableKernel& k, int faceid, const Ptex::FaceInfo& f,
                                int edge) const {
  int a = neighbour(f, edge);
  if (a < 0) return;
  int ae = f.adjedge(edge);
  int rot = edge - ae + 2;
  const Ptex::FaceInfo* af = &faces_.info(a);

  if (f.isSubface() != af->isSubface()) {
    if (!f.isSubface()) {
      // Two subfaces share this edge; the adjacency names the first one.
      if (!k.toSubface(edge)) {
        int e2 = (ae + 3) & 3;
        int a2 = neighbour(*af, e2);
        if (a2 < 0) return;
        int ae2 = af->adjedge(e2);
        rot += e2 - ae2 + 2;
        a = a2;
        af = &faces_.info(a2);
      }
    } else {
      bool primary = af->adjface(ae) == faceid;
      k.toMainface(edge - int(primary));
    }
  }
  k.rotate(rot);
  // A piece entering a subface may reach past it; one entering a main face stays there.
  if (af->isSubface())
    splitAndApply(pass, k, a, *af);
  else
    apply(pass, k, a, *af);
}

void SeparableFilter::applyToCorner(Pass& pass, SeparableKernel& k, int faceid,
                                    const Ptex::FaceInfo& f, int corner) const {
  if (k.empty()) return;
  // Walk round the corner vertex, recording each face met and its edge that
  // starts at the vertex, at most 10 faces.
  const int kMaxWalk = 10;
  int faces[kMaxWalk], edges[kMaxWalk];
  const Ptex::FaceInfo* infos[kMaxWalk];
  int count = 0;
  int cur = faceid, ce = corner;
  const Ptex::FaceInfo* curInfo = &f;
  bool prevSub = f.isSubface();
  int i = 0;
  for (; i < kMaxWalk; i++) {
    int prev = cur;
    int next = neighbour(*curInfo, ce);
    ce = (curInfo->adjedge(ce) + 1) & 3;
    cur = next;
    if (next < 0 || (next == faceid && ce == corner)) {
      count = i - 2;
      break;
    }
    const Ptex::FaceInfo& nextInfo = faces_.info(next);
    faces[i] = next;
    edges[i] = ce;
    infos[i] = &nextInfo;
    if (prevSub && !nextInfo.isSubface() && nextInfo.adjface((ce + 3) & 3) == prev) {
      // The vertex is a T-junction on a main face's edge: the corner piece
      // lies in that main face, next to the subface pair.
      int primary = i == 1 ? 1 : 0;
      k.toMainface(corner + 2 * primary);
      k.rotate(corner - ce + 3 - primary);
      splitAndApply(pass, k, next, nextInfo);
      return;
    }
    prevSub = nextInfo.isSubface();
    curInfo = &nextInfo;
  }
  if (i == kMaxWalk) count = 0;

  if (count == 1) {
    applyToCornerFace(pass, k, f, corner, faces[1], *infos[1], edges[1]);
  } else if (count >= 2) {
    // Valence 5 or more: the same symmetric kernel goes to every face between
    // the two edge neighbours, and the normaliser takes the extra weight.
    k.rotate(corner + 2);
    float w0 = k.weight();
    float wn = k.makeSymmetric(w0);
    for (int j = 1; j <= count; j++) {
      SeparableKernel copy = k;
      applyToCornerFace(pass, copy, f, 2, faces[j], *infos[j], edges[j]);
    }
    pass.weight = pass.weight + ((wn * float(count)) - w0);
  } else {
    // Valence 3 or a mesh border: no face for the corner part; renormalise without it.
    pass.weight = pass.weight - k.weight();
  }
}

void SeparableFilter::applyToCornerFace(Pass& pass, SeparableKernel& k, const Ptex::FaceInfo& f,
                                        int corner, int cornerFace, const Ptex::FaceInfo& g,
                                        int cornerEdge) const {
  if (f.isSubface() != g.isSubface()) {
    if (g.isSubface())
      k.toSubface(corner + 3);
    else
      k.toMainface(corner + 3);
  }
  k.rotate(corner - cornerEdge + 2);
  if (g.isSubface())
    splitAndApply(pass, k, cornerFace, g);
  else
    apply(pass, k, cornerFace, g);
}

void SeparableFilter::apply(Pass& pass, SeparableKernel& k, int faceid,
                            const Ptex::FaceInfo& f) const {
  if (k.empty() || !isUsableRes(f.res)) return;
  k.clipToFace();
  if (k.empty()) return;
  while (k.ulog2 > f.res.ulog2) k.downresU();
  while (k.vlog2 > f.res.vlog2) k.downresV();

  Ptex::Res res(int8_t(k.ulog2), int8_t(k.vlog2));
  if (const void* texels = faces_.packedTexels(faceid, res)) {
    float* target = beginPiece(pass, k);
    accumulateRect(target, texels, dt_, pass.ch, k.resU(), k.u, k.v, k.ku, k.uw, k.kv, k.vw);
    endPiece(pass, k, target);
    return;
  }
  PtexFaceData* d = faces_.data(faceid, res);
  if (!d) return;
  if (d->isConstant()) {
    if (const void* pixel = d->getData())
      accumulateConstant(pass.acc, pixel, dt_, pass.ch, k.weight());
    d->release();
    return;
  }

  float* target = beginPiece(pass, k);
  if (d->isTiled()) {
    applyTiled(pass, k, d, target);
  } else if (d->res() == res) {
    if (const void* texels = d->getData())
      accumulateRect(target, texels, dt_, pass.ch, k.resU(), k.u, k.v, k.ku, k.uw, k.kv, k.vw);
  }
  d->release();
  endPiece(pass, k, target);
}

bool SeparableFilter::applyAcrossOneEdge(Pass& pass, const SeparableKernel& k, int faceid,
                                         const Ptex::FaceInfo& f) const {
  if (recipe_.noedgeblend || tanvec_ || !faces_.direct() || f.isSubface() || k.empty())
    return false;
  const bool right = k.pastRight(), left = k.pastLeft();
  const bool top = k.pastTop(), bottom = k.pastBottom();
  if (int(right) + int(left) + int(top) + int(bottom) != 1) return false;
  const int edge = right ? Ptex::e_right : left ? Ptex::e_left : top ? Ptex::e_top : Ptex::e_bottom;
  const int n = neighbour(f, edge);
  if (n < 0 || ((edge - f.adjedge(edge) + 2) & 3) != 0) return false;
  const Ptex::FaceInfo& nf = faces_.info(n);
  if (nf.isSubface() || !isUsableRes(nf.res) || k.finerThan(nf.res) || k.finerThan(f.res))
    return false;

  // Texels past the edge; a kernel wholly beyond it goes the general way.
  const bool alongU = left || right;
  const int past = left     ? -k.u
                   : right  ? k.u + k.uw - k.resU()
                   : bottom ? -k.v
                            : k.v + k.vw - k.resV();
  const int inside = (alongU ? k.uw : k.vw) - past;
  if (inside <= 0) return false;
  const Ptex::Res res(int8_t(k.ulog2), int8_t(k.vlog2));
  const void* there = faces_.packedTexels(n, res);
  const void* here = faces_.packedTexels(faceid, res);
  if (!there || !here) return false;

  // The piece past the edge first, in the neighbour's texel grid (at no turn
  // the same as this face's, shifted by a face), then the rest here.
  const int rowTexels = k.resU();
  const bool low = left || bottom;
  if (alongU) {
    const float* kPast = low ? k.ku : k.ku + inside;
    const float* kIn = low ? k.ku + past : k.ku;
    accumulateRectInline(pass.acc, there, dt_, pass.ch, rowTexels, low ? k.resU() - past : 0, k.v,
                         kPast, past, k.kv, k.vw);
    accumulateRectInline(pass.acc, here, dt_, pass.ch, rowTexels, low ? 0 : k.u, k.v, kIn, inside,
                         k.kv, k.vw);
  } else {
    const float* kPast = low ? k.kv : k.kv + inside;
    const float* kIn = low ? k.kv + past : k.kv;
    accumulateRectInline(pass.acc, there, dt_, pass.ch, rowTexels, k.u, low ? k.resV() - past : 0,
                         k.ku, k.uw, kPast, past);
    accumulateRectInline(pass.acc, here, dt_, pass.ch, rowTexels, k.u, low ? 0 : k.v, k.ku, k.uw,
                         kIn, inside);
  }
  return true;
}

PTEX_FILTER_ALWAYS_INLINE const void* SeparableFilter::texelsWithinFace(int faceid,
                                                                        const SeparableKernel& k,
                                                                        Ptex::Res faceRes,
                                                                        const void* fullRes) const {
  if (k.empty() || k.pastLeft() || k.pastBottom() || k.pastRight() || k.pastTop() ||
      k.finerThan(faceRes))
    return nullptr;
  const bool atFullRes = k.ulog2 == faceRes.ulog2 && k.vlog2 == faceRes.vlog2;
  const auto* texels = static_cast<const char*>(
      atFullRes ? fullRes
                : faces_.packedTexels(faceid, Ptex::Res(int8_t(k.ulog2), int8_t(k.vlog2))));
  if (!texels || k.vw > 8) return texels;
  const size_t pixelSize = size_t(Ptex::DataSize(dt_)) * size_t(allChannels_.count);
  const size_t rowBytes = size_t(k.resU()) * pixelSize;
  const char* first = texels + size_t(k.v) * rowBytes + size_t(k.u) * pixelSize;
  for (int row = 0; row < k.vw; row++) prefetchForRead(first + size_t(row) * rowBytes);
  return texels;
}

PTEX_FILTER_ALWAYS_INLINE bool SeparableFilter::packedRgba8(const ChannelRange& ch,
                                                            const SeparableKernel& k) const {
#if defined(__SSE2__)
  return packedRgba8Rows(dt_, ch, k.uw) && k.vw >= 1;
#else
  (void)ch;
  (void)k;
  return false;
#endif
}

#if defined(__SSE2__)
namespace {

// The kernel's NU x NV texels summed and normalised as the general path does;
// false, with nothing written, for a kernel of no weight.
template <int NU, int NV>
bool sumPackedRgba8Of(float* result, const uint8_t* texels, const SeparableKernel& k) {
  // k.weight(), with the counts known here.
  const float weight = kernelDetail::sumOf(k.ku, NU) * kernelDetail::sumOf(k.kv, NV);
  if (weight == 0.0f) return false;
  const __m128 sum =
      packedRgba8Sum<NU>(_mm_setzero_ps(), texels, k.resU(), k.u, k.v, k.ku, k.kv, NV);
  _mm_storeu_ps(result, _mm_mul_ps(sum, _mm_set1_ps(1.0f / (weight * OneValue(Ptex::dt_uint8)))));
  return true;
}

// The same for rows of NU texels and any number of rows.
template <int NU>
bool sumPackedRgba8Rows(float* result, const uint8_t* texels, const SeparableKernel& k) {
  const float weight = kernelDetail::sumOf(k.ku, NU) * kernelDetail::sumOf(k.kv, k.vw);
  if (weight == 0.0f) return false;
  const __m128 sum =
      packedRgba8Sum<NU>(_mm_setzero_ps(), texels, k.resU(), k.u, k.v, k.ku, k.kv, k.vw);
  _mm_storeu_ps(result, _mm_mul_ps(sum, _mm_set1_ps(1.0f / (weight * OneValue(Ptex::dt_uint8)))));
  return true;
}

}  // namespace
#endif

PTEX_FILTER_ALWAYS_INLINE bool SeparableFilter::sumPackedRgba8(float* result, const void* texels,
                                                               const SeparableKernel& k) const {
#if defined(__SSE2__)
  const auto* data = static_cast<const uint8_t*>(texels);
  // The fine box's and the fine bicubic's kernels with their counts known; the rest by row count.
  if ((k.uw == 2 || k.uw == 4) && (k.vw == 2 || k.vw == 4)) {
    if (k.uw == 2)
      return k.vw == 2 ? sumPackedRgba8Of<2, 2>(result, data, k)
                       : sumPackedRgba8Of<2, 4>(result, data, k);
    return k.vw == 2 ? sumPackedRgba8Of<4, 2>(result, data, k)
                     : sumPackedRgba8Of<4, 4>(result, data, k);
  }
  switch (k.uw) {
    case 1:
      return sumPackedRgba8Rows<1>(result, data, k);
    case 2:
      return sumPackedRgba8Rows<2>(result, data, k);
    case 3:
      return sumPackedRgba8Rows<3>(result, data, k);
    case 4:
      return sumPackedRgba8Rows<4>(result, data, k);
    case 5:
      return sumPackedRgba8Rows<5>(result, data, k);
    case 6:
      return sumPackedRgba8Rows<6>(result, data, k);
    case 7:
      return sumPackedRgba8Rows<7>(result, data, k);
    default:
      return sumPackedRgba8Rows<8>(result, data, k);
  }
#else
  (void)result;
  (void)texels;
  (void)k;
  return false;
#endif
}

PTEX_FILTER_ALWAYS_INLINE bool SeparableFilter::fitsThreeByThree(const SeparableKernel& k) {
  return k.uw <= 3 && k.vw <= 3 && k.u + 3 <= k.resU() && k.v + 3 <= k.resV();
}

bool SeparableFilter::sumPackedRgba8Box3(float* result, const void* texels,
                                         const SeparableKernel& k) const {
#if defined(__SSE2__)
  // The weights past each axis's count are made zero, and so are their
  // products with the (finite, non-negative) texels: adding them leaves every
  // sum of the kernel's positive weights and products as sumPackedRgba8 gives
  // it. The texels they fall on lie within the image, as the kernel fits three
  // texels from its origin on both axes. The counts only mask lanes.
  const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
  const __m128 ku = _mm_and_ps(_mm_loadu_ps(k.ku),
                               _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(k.uw))));
  const __m128 kv = _mm_and_ps(_mm_loadu_ps(k.kv),
                               _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(k.vw))));
  // k.weight(): each axis summed from 0 in increasing index.
  const auto axisSum = [](__m128 w) {
    __m128 sum = _mm_add_ss(_mm_setzero_ps(), w);
    sum = _mm_add_ss(sum, _mm_shuffle_ps(w, w, 1));
    return _mm_add_ss(sum, _mm_shuffle_ps(w, w, 2));
  };
  const float weight = _mm_cvtss_f32(_mm_mul_ss(axisSum(ku), axisSum(kv)));
  if (weight == 0.0f) return false;
  const __m128 k0 = _mm_shuffle_ps(ku, ku, 0x00), k1 = _mm_shuffle_ps(ku, ku, 0x55),
               k2 = _mm_shuffle_ps(ku, ku, 0xaa);
  const size_t rowBytes = size_t(k.resU()) * 4;
  const uint8_t* p = static_cast<const uint8_t*>(texels) + size_t(k.v) * rowBytes + size_t(k.u) * 4;
  const auto rowSum = [&](const uint8_t* row) {
    __m128 t[4];
    rgba8Detail::loadTexels<3>(row, t);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(t[0], k0), _mm_mul_ps(t[1], k1)), _mm_mul_ps(t[2], k2));
  };
  __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(rowSum(p), _mm_shuffle_ps(kv, kv, 0x00)));
  sum = _mm_add_ps(sum, _mm_mul_ps(rowSum(p + rowBytes), _mm_shuffle_ps(kv, kv, 0x55)));
  sum = _mm_add_ps(sum, _mm_mul_ps(rowSum(p + 2 * rowBytes), _mm_shuffle_ps(kv, kv, 0xaa)));
  _mm_storeu_ps(result, _mm_mul_ps(sum, _mm_set1_ps(1.0f / (weight * OneValue(Ptex::dt_uint8)))));
  return true;
#else
  return sumPackedRgba8(result, texels, k);
#endif
}

float* SeparableFilter::beginPiece(Pass& pass, const SeparableKernel& k) const {
  if (!turnsPiece(pass, k)) return pass.acc;
  for (int c = 0; c < pass.ch.count; c++) pass.temp[c] = 0.0f;
  return pass.temp;
}

void SeparableFilter::endPiece(Pass& pass, const SeparableKernel& k, const float* target) const {
  if (turnsPiece(pass, k)) addRotated(pass.acc, target, pass.ch.count, k.rot);
}

void SeparableFilter::applyTiled(Pass& pass, const SeparableKernel& k, PtexFaceData* d,
                                 float* target) const {
  Ptex::Res tileRes = d->tileRes();
  if (tileRes.ulog2 < 0 || tileRes.vlog2 < 0 || tileRes.ulog2 > k.ulog2 || tileRes.vlog2 > k.vlog2)
    return;
  const int tileU = 1 << tileRes.ulog2, tileV = 1 << tileRes.vlog2;
  const int tilesPerRow = k.resU() >> tileRes.ulog2;
  const int uEnd = k.u + k.uw, vEnd = k.v + k.vw;

  // Bands of tile rows by increasing v; within a band, tiles by increasing u.
  for (int v = k.v, b = 0; v < vEnd;) {
    int tv = v >> tileRes.vlog2;
    int bandEnd = mini((tv + 1) * tileV, vEnd);
    int nv = bandEnd - v;
    for (int u = k.u, a = 0; u < uEnd;) {
      int tu = u >> tileRes.ulog2;
      int pieceEnd = mini((tu + 1) * tileU, uEnd);
      int nu = pieceEnd - u;
      if (PtexFaceData* tile = d->getTile(tv * tilesPerRow + tu)) {
        const void* texels = tile->getData();
        if (!texels) {
        } else if (tile->isConstant()) {
          float w = kernelDetail::sumOf(k.ku + a, nu) * kernelDetail::sumOf(k.kv + b, nv);
          accumulateConstant(target, texels, dt_, pass.ch, w);
        } else if (tile->res() == tileRes) {
          accumulateRect(target, texels, dt_, pass.ch, tileU, u - tu * tileU, v - tv * tileV,
                         k.ku + a, nu, k.kv + b, nv);
        }
        tile->release();
      }
      u = pieceEnd;
      a += nu;
    }
    v = bandEnd;
    b += nv;
  }
}

}  // namespace Filtering

PTEX_NAMESPACE_END
