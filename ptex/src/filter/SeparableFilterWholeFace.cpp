// The separable filters' path for kernels at one texel a face (footprints of a
// whole face or more, and faces of 1x1 texels): every face then contributes its
// constant value, so only the weight each face receives matters. This follows
// the general edge and corner rules step for step, with the same float
// operations in the same order, for kernels among main faces; anything else
// (subfaces, kernels reaching past a neighbour) goes the general way.

#include "SeparableFilter.h"

#include "FaceRecordChecks.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

namespace {

enum { lo = 0, mid = 1, hi = 2 };

// One kernel axis at one texel a face: weights on the texel before the face
// (lo), the face's own (mid) and the one after it (hi); bit i of `present`
// tells whether weight i exists. Absent weights are kept at +0, which leaves
// the ordered sum exactly what it would be without them.
//
// Every weight is reached by a constant index (`at` and the setters choose
// among the three), so the compiler keeps an axis in registers. Indexing by a
// variable would put it on the stack, written a float at a time and copied in
// wider loads that then wait for those stores to drain.
struct WholeFaceAxis {
  float w[3];
  unsigned present;

  bool has(int i) const { return (present >> i) & 1u; }
  bool empty() const { return present == 0; }
  float at(int i) const { return i == lo ? w[lo] : i == mid ? w[mid] : w[hi]; }

  // Weights summed in texel order from 0, as the kernel weight sums them.
  float sum() const { return ((0.0f + w[lo]) + w[mid]) + w[hi]; }

  // Only weight i, taken from this axis.
  WholeFaceAxis only(int i) const {
    return WholeFaceAxis{{i == lo ? w[lo] : 0.0f, i == mid ? w[mid] : 0.0f, i == hi ? w[hi] : 0.0f},
                         1u << i};
  }

  void drop(int i) {
    present &= ~(1u << i);
    if (i == lo) w[lo] = 0.0f;
    if (i == mid) w[mid] = 0.0f;
    if (i == hi) w[hi] = 0.0f;
  }

  // The weight past an edge folds onto the face's texel (dropped when black);
  // with nothing inside, nothing remains.
  void merge(int side, bool black) {
    if (!has(mid)) {
      *this = WholeFaceAxis{{0, 0, 0}, 0};
      return;
    }
    if (!black) w[mid] += 0.0f + at(side);
    drop(side);
  }
};

// The axis of `count` weights k starting at texel `first`, which lie within
// texels -1 to 1 (the caller checks).
inline WholeFaceAxis axisOf(const float* k, int first, int count) {
  auto weightAt = [&](int texel) {
    const int i = texel - first;
    return i >= 0 && i < count ? k[i] : 0.0f;
  };
  const unsigned present = count > 0 ? ((1u << count) - 1u) << (first + 1) : 0u;
  return WholeFaceAxis{{weightAt(-1), weightAt(0), weightAt(1)}, present};
}

// Face records met during one lookup; the same faces come up repeatedly, and
// through a texture's interface each record costs a virtual call.
class FaceInfos {
 public:
  explicit FaceInfos(const FaceSource& faces) : faces_(faces) {}
  const Ptex::FaceInfo& operator[](int face) {
    if (faces_.direct()) return faces_.info(face);
    for (int i = 0; i < count_; i++)
      if (ids_[i] == face) return *infos_[i];
    const Ptex::FaceInfo& info = faces_.info(face);
    if (count_ < kSize) {
      ids_[count_] = face;
      infos_[count_++] = &info;
    }
    return info;
  }

 private:
  static constexpr int kSize = 8;
  const FaceSource& faces_;
  int count_ = 0;
  int ids_[kSize] =
      {};  // entries from count_ on are never read; zeroed to quiet -O3's uninitialised-use warning
  const Ptex::FaceInfo* infos_[kSize];
};

}  // namespace

// The commonest whole-face kernel, found at every footprint of a face or more
// away from mesh borders: two weights on each axis, this face's own and one
// past an edge, with both edge neighbours and the face across their corner
// (a vertex of valence 4) all main faces. The general walk below gives these
// four faces the weights (0 + wu) * (0 + wv) of their own axis parts, in the
// order corner, u neighbour, v neighbour, this face; this path gives the same
// products in the same order without the general bookkeeping, and without
// branching on the sides the sample lies nearest, which vary from sample to
// sample. False (nothing gathered) for anything else.
bool SeparableFilter::applyFourFaceKernel(Pass& pass, const SeparableKernel& k, int faceid,
                                          const Ptex::FaceInfo& f) const {
  if (recipe_.noedgeblend || !faces_.direct() || k.uw != 2 || k.vw != 2) return false;
  // The kernel starts at texel -1 (the side past the low edge) or 0 (past the high one).
  const bool uHigh = k.u == 0, vHigh = k.v == 0;
  const float uMid = k.ku[1 - int(uHigh)], uSide = k.ku[int(uHigh)];
  const float vMid = k.kv[1 - int(vHigh)], vSide = k.kv[int(vHigh)];

  const int uFace = neighbour(f, uHigh ? Ptex::e_right : Ptex::e_left);
  const int vFace = neighbour(f, vHigh ? Ptex::e_top : Ptex::e_bottom);
  if (uFace < 0 || vFace < 0) return false;
  const Ptex::FaceInfo& uInfo = faces_.directInfo(uFace);
  const Ptex::FaceInfo& vInfo = faces_.directInfo(vFace);
  if (uInfo.isSubface() || vInfo.isSubface()) return false;

  // Round the corner vertex from this face: across edge c, then on round each
  // face met; valence 4 brings the walk back across this face's edge c + 3
  // after four steps, with the corner face second. A step crosses edge e of
  // a face and leaves e naming the next edge round the vertex.
  static const int kCorner[2][2] = {{0, 3}, {1, 2}};  // [uHigh][vHigh]
  const int c = kCorner[uHigh][vHigh];
  int ce = c;
  auto step = [&](const Ptex::FaceInfo& from) {
    const int next = neighbour(from, ce);
    ce = (from.adjedge(ce) + 1) & 3;
    return next;
  };
  const int firstFace = step(f);
  if (firstFace < 0) return false;
  const Ptex::FaceInfo& firstInfo = faces_.directInfo(firstFace);
  if (firstInfo.isSubface()) return false;
  const int cornerFace = step(firstInfo);
  if (cornerFace < 0) return false;
  const Ptex::FaceInfo& cornerInfo = faces_.directInfo(cornerFace);
  if (cornerInfo.isSubface()) return false;
  const int thirdFace = step(cornerInfo);
  if (thirdFace < 0) return false;
  const Ptex::FaceInfo& thirdInfo = faces_.directInfo(thirdFace);
  if (thirdInfo.isSubface()) return false;
  if (step(thirdInfo) != faceid || ce != c) return false;
  // Faces of no usable resolution get no weight; the general path leaves them out.
  if (!isUsableRes(uInfo.res) || !isUsableRes(vInfo.res) || !isUsableRes(cornerInfo.res))
    return false;

  const float su = 0.0f + uSide, sv = 0.0f + vSide, mu = 0.0f + uMid, mv = 0.0f + vMid;
  const void* const pixels[4] = {faces_.constantPixel(cornerFace), faces_.constantPixel(uFace),
                                 faces_.constantPixel(vFace), faces_.constantPixel(faceid)};
  const float weights[4] = {su * sv, su * mv, mu * sv, mu * mv};
  accumulateConstants(pass.acc, pixels, weights, 4, dt_, pass.ch);
  return true;
}

// One whole-face lookup's walk over the faces its kernel reaches: the weight
// each face receives is noted as the walk meets it (parts), and the values are
// added up afterwards in the same order, in one tight loop. Main-face
// neighbours only: a subface anywhere, or more faces than it notes, sends the
// lookup the general way (ok turns false).
struct SeparableFilter::WholeFaceWalk {
  const SeparableFilter& filter;
  const int faceid;
  const Ptex::FaceInfo& f;
  FaceInfos infos;
  float weight;  // the normaliser, as the general path leaves it
  bool ok = true;
  struct Part {
    int face;
    float weight;
  };
  static constexpr int kMaxParts =
      12;  // a corner walk's faces, the two edge neighbours and this face
  Part parts[kMaxParts];
  int partCount = 0;

  WholeFaceWalk(const SeparableFilter& filter, int faceid, const Ptex::FaceInfo& f, float weight)
      : filter(filter), faceid(faceid), f(f), infos(filter.faces_), weight(weight) {}

  // The record of a face met, or null for none; a subface turns ok false.
  PTEX_FILTER_ALWAYS_INLINE const Ptex::FaceInfo* mainFace(int face) {
    if (face < 0) return nullptr;
    const Ptex::FaceInfo& info = infos[face];
    if (info.isSubface()) ok = false;
    return &info;
  }

  // Notes the weight (sum pu) * (sum pv) of a face of usable resolution.
  PTEX_FILTER_ALWAYS_INLINE void add(int face, const Ptex::FaceInfo& info, const WholeFaceAxis& pu,
                                     const WholeFaceAxis& pv) {
    if (pu.empty() || pv.empty() || !isUsableRes(info.res)) return;
    if (partCount == kMaxParts) {
      ok = false;
      return;
    }
    parts[partCount++] = Part{face, pu.sum() * pv.sum()};
  }

  // The corner piece of weights wu x wv at corner c, walked round its vertex
  // as the general path does.
  PTEX_FILTER_ALWAYS_INLINE void corner(int c, float wu, float wv) {
    const int kMaxWalk = 10;
    int faces[kMaxWalk];
    const Ptex::FaceInfo* walked[kMaxWalk];
    int count = 0, ce = c, i = 0;
    const Ptex::FaceInfo* cur = &f;
    for (; i < kMaxWalk; i++) {
      int next = filter.neighbour(*cur, ce);
      ce = (cur->adjedge(ce) + 1) & 3;
      if (next < 0 || (next == faceid && ce == c)) {
        count = i - 2;
        break;
      }
      cur = mainFace(next);
      if (!ok) return;
      faces[i] = next;
      walked[i] = cur;
    }
    if (i == kMaxWalk) count = 0;

    float wc = (0.0f + wu) * (0.0f + wv);
    WholeFaceAxis pu{{0, wu, 0}, 1u << mid}, pv{{0, wv, 0}, 1u << mid};
    if (count == 1) {
      add(faces[1], *walked[1], pu, pv);
    } else if (count >= 2) {
      // The symmetric kernel of a single texel: both weights become wu + wv,
      // one of them scaled down to keep the corner's weight.
      float s = wu + wv;
      float wn = s * s;
      float scale = wn == 0.0f ? 1.0f : wc / wn;
      pu.w[mid] = pv.w[mid] = s;
      if (scale >= 1.0f) {
      } else if (scale < -1.0f) {
        pu.w[mid] = -s;
        wn = -wn;
      } else {
        pu.w[mid] = s * scale;
        wn = wc;
      }
      for (int j = 1; j <= count && ok; j++) add(faces[j], *walked[j], pu, pv);
      weight = weight + ((wn * float(count)) - wc);
    } else {
      weight = weight - wc;
    }
  }

  // With edge blending off: every part past an edge folded onto this face.
  PTEX_FILTER_ALWAYS_INLINE void foldAll(WholeFaceAxis a, WholeFaceAxis b) {
    if (a.has(hi)) a.merge(hi, filter.uBlack_);
    if (a.has(lo)) a.merge(lo, filter.uBlack_);
    if (b.has(hi)) b.merge(hi, filter.vBlack_);
    if (b.has(lo)) b.merge(lo, filter.vBlack_);
    add(faceid, f, a, b);
  }

  // The column past the right or left edge with its corner texel, then the
  // row past the top or bottom edge of what is left, then this face.
  PTEX_FILTER_ALWAYS_INLINE void sidesAndCorner(WholeFaceAxis a, WholeFaceAxis b) {
    const int vSide = b.has(hi) ? hi : b.has(lo) ? lo : -1;
    const int vEdge = vSide == hi ? Ptex::e_top : Ptex::e_bottom;
    const int vFace = vSide < 0 ? -1 : filter.neighbour(f, vEdge);
    const Ptex::FaceInfo* vInfo = mainFace(vFace);

    const int uSide = a.has(hi) ? hi : a.has(lo) ? lo : -1;
    if (uSide >= 0 && ok) {
      const int uEdge = uSide == hi ? Ptex::e_right : Ptex::e_left;
      const int uFace = filter.neighbour(f, uEdge);
      const Ptex::FaceInfo* uInfo = mainFace(uFace);
      if (!uInfo) {
        a.merge(uSide, filter.uBlack_);
      } else if (ok) {
        WholeFaceAxis pu = a.only(uSide), pv = b;
        a.drop(uSide);
        if (vSide >= 0) {
          if (vInfo) {
            // Corners: top-right 2, bottom-right 1, top-left 3, bottom-left 0.
            int c = uSide == hi ? (vSide == hi ? 2 : 1) : (vSide == hi ? 3 : 0);
            corner(c, pu.at(uSide), pv.at(vSide));
            pv.drop(vSide);
          } else {
            pv.merge(vSide, filter.vBlack_);
          }
        }
        if (ok) add(uFace, *uInfo, pu, pv);
      }
    }
    if (vSide >= 0 && ok) {
      if (!vInfo) {
        b.merge(vSide, filter.vBlack_);
      } else {
        add(vFace, *vInfo, a, b.only(vSide));
        b.drop(vSide);
      }
    }
    if (ok) add(faceid, f, a, b);
  }

  // The noted faces' constant values into acc; ok turns false at a face not
  // held as a constant.
  PTEX_FILTER_ALWAYS_INLINE void gather(float* acc, const ChannelRange& ch) {
    for (int i = 0; i < partCount && ok; i++) {
      const float w = parts[i].weight;
      filter.faces_.wholeFace(parts[i].face, [&](const void* pixel, bool constant) {
        if (!constant)
          ok = false;
        else if (pixel)
          accumulateConstant(acc, pixel, filter.dt_, ch, w);
      });
    }
  }
};

bool SeparableFilter::applyWholeFaceKernel(Pass& pass, const SeparableKernel& k, int faceid,
                                           const Ptex::FaceInfo& f) const {
  if (k.u < -1 || k.u + k.uw > 2 || k.v < -1 || k.v + k.vw > 2) return false;
  if (applyFourFaceKernel(pass, k, faceid, f)) return true;
  const WholeFaceAxis a = axisOf(k.ku, k.u, k.uw), b = axisOf(k.kv, k.v, k.vw);
  WholeFaceWalk walk(*this, faceid, f, pass.weight);
  if (recipe_.noedgeblend)
    walk.foldAll(a, b);
  else
    walk.sidesAndCorner(a, b);
  walk.gather(pass.acc, pass.ch);
  if (!walk.ok) {
    for (int c = 0; c < pass.ch.count; c++) pass.acc[c] = 0.0f;
    return false;
  }
  pass.weight = walk.weight;
  return true;
}

}  // namespace Filtering

PTEX_NAMESPACE_END
