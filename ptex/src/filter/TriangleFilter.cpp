#include "TriangleFilter.h"

#include "FaceRecordChecks.h"
#include "FilterMath.h"

#include <vector>

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

struct TriangleFilter::Pass {
  float* acc;
  ChannelRange ch;
  float weight;  // sum of the weights applied
  int visitsLeft;
};

namespace {

inline int ceilToInt(float x) { return truncToInt(std::ceil(x)); }

// Texels of one orientation (upright, or inverted and stored mirrored) whose
// centroids lie in the kernel's bounds, in storage coordinates of an image
// `rowLength` texels wide.
struct TexelIterator {
  float a, b, c;       // quadratic form in texel units
  float cu, cv;        // kernel centre
  int u1, u2, v1, v2;  // [u1, u2) x [v1, v2)
  int w1, w2;          // [w1, w2) on the third coordinate
  int rowLength;

  bool valid() const { return u2 > u1 && v2 > v1 && w2 > w1; }

  // The part inside the tile at (tu, tv) of tiles tileU x tileV of an image res texels wide.
  TexelIterator inTile(int tu, int tv, int tileU, int tileV, int res) const {
    TexelIterator t = *this;
    int du = tu * tileU, dv = tv * tileV;
    t.cu = cu - float(du);
    t.cv = cv - float(dv);
    t.u1 = mini(maxi(u1 - du, 0), tileU);
    t.u2 = mini(maxi(u2 - du, 0), tileU);
    t.v1 = mini(maxi(v1 - dv, 0), tileV);
    t.v2 = mini(maxi(v2 - dv, 0), tileV);
    int shift = res - tileU - du - dv;
    t.w1 = w1 - shift;
    t.w2 = w2 - shift;
    t.rowLength = tileU;
    return t;
  }

  // Adds the Gaussian weights (and, with texels, the weighted texels) into
  // acc; returns the weight sum. Q follows each row by forward differences,
  // as membership (Q < 1) of texels near the edge depends on its exact bits.
  template <typename T>
  float run(float* acc, const T* texels, ChannelRange ch, float wscale, int rows) const {
    float sum = 0.0f;
    const float ddq = 2.0f * a;
    const int vEnd = mini(v2, rows);
    for (int y = maxi(v1, 0); y < vEnd; y++) {
      int xw = rowLength - y;
      int x1 = maxi(maxi(u1, xw - w2), 0);
      int x2 = mini(mini(u2, xw - w1), rowLength);
      float U = float(x1) - cu;
      float V = float(y) - cv;
      float dq = a * (2.0f * U + 1.0f) + b * V;
      float q = (a * U) * U + (b * U + c * V) * V;
      for (int x = x1; x < x2; x++) {
        if (q < 1.0f) {
          float wt = std::exp(-6.125f * q) * wscale;
          sum += wt;
          if (texels) {
            const T* p = texels + (size_t(y) * rowLength + x) * ch.stride + ch.first;
            for (int i = 0; i < ch.count; i++) acc[i] += toFloat(p[i]) * wt;
          }
        }
        q += dq;
        dq += ddq;
      }
    }
    return sum;
  }
};

// One iterator over packed (or, with texels null, constant) data.
float runIterator(const TexelIterator& it, float* acc, const void* texels, Ptex::DataType dt,
                  ChannelRange ch, float wscale, int rows) {
  return withChannelType(dt, [&](auto t) {
    using T = typename decltype(t)::type;
    return it.run<T>(acc, static_cast<const T*>(texels), ch, wscale, rows);
  });
}

// Runs an iterator over one face data object; constant data adds its value
// times the weight sum.
float runOnData(const TexelIterator& it, PtexFaceData* d, float* acc, Ptex::DataType dt,
                ChannelRange ch, float wscale, int rows) {
  const void* texels = d->getData();
  if (!texels) return 0.0f;
  if (d->isConstant()) {
    float s = runIterator(it, acc, nullptr, dt, ch, wscale, rows);
    accumulateConstant(acc, texels, dt, ch, s);
    return s;
  }
  return runIterator(it, acc, texels, dt, ch, wscale, rows);
}

float runTiled(const TexelIterator& it, PtexFaceData* d, int res, float* acc, Ptex::DataType dt,
               ChannelRange ch, float wscale) {
  Ptex::Res tileRes = d->tileRes();
  if (tileRes.ulog2 < 0 || tileRes.vlog2 < 0 || (1 << tileRes.ulog2) > res ||
      (1 << tileRes.vlog2) > res)
    return 0.0f;
  int tileU = 1 << tileRes.ulog2, tileV = 1 << tileRes.vlog2;
  int tilesPerRow = res / tileU;
  float sum = 0.0f;
  int v1 = maxi(it.v1, 0), v2 = mini(it.v2, res), u1 = maxi(it.u1, 0), u2 = mini(it.u2, res);
  if (v2 <= v1 || u2 <= u1) return 0.0f;
  for (int tv = v1 / tileV; tv <= (v2 - 1) / tileV; tv++) {
    for (int tu = u1 / tileU; tu <= (u2 - 1) / tileU; tu++) {
      TexelIterator local = it.inTile(tu, tv, tileU, tileV, res);
      if (local.u2 <= local.u1 || local.v2 <= local.v1) continue;
      PtexFaceData* tile = d->getTile(tv * tilesPerRow + tu);
      if (!tile) continue;
      if (tile->isConstant() || tile->res() == tileRes)
        sum += runOnData(local, tile, acc, dt, ch, wscale, tileV);
      tile->release();
    }
  }
  return sum;
}

}  // namespace

TriangleFilter::TriangleFilter(PtexTexture* tx, const PtexTexture::Info& info)
    : MemoizedEval(info, true), tx_(tx), dt_(info.dataType) {}

void TriangleFilter::release() { delete this; }

bool TriangleFilter::evalChannels(float* result, const ChannelRange& ch, int faceid,
                                  const float* args) {
  const int n = ch.count;
  const Ptex::FaceInfo& f = tx_->getFaceInfo(faceid);
  if (f.isNeighborhoodConstant()) {
    PtexFaceData* d = tx_->getData(faceid, Ptex::Res(0, 0));
    if (!d) return false;
    const void* pixel = d->getData();
    if (pixel) convertPixel(result, pixel, dt_, ch);
    d->release();
    return pixel != nullptr;
  }
  if (!isUsableRes(f.res)) return false;

  float u = minf(maxf(nanToZero(args[0]), 0.0f), 1.0f);
  float v = minf(maxf(nanToZero(args[1]), 0.0f), 1.0f);
  TriangleKernel k = TriangleKernel::build(u, v, args[2], args[3], args[4], args[5], args[6],
                                           args[7], f.res.ulog2);

  const int kStackChannels = 16;
  float stackAcc[kStackChannels];
  std::vector<float> heapAcc;
  float* acc = stackAcc;
  if (n > kStackChannels) {
    heapAcc.resize(size_t(n));
    acc = heapAcc.data();
  }
  for (int i = 0; i < n; i++) acc[i] = 0.0f;

  Pass pass{acc, ch, 0.0f, kMaxFaceVisits};
  splitAndApply(pass, k, faceid, f);

  // No texel centre inside the kernel (a point off the triangle at a mesh border): no value to
  // give.
  if (pass.weight == 0.0f) return false;
  float scale = 1.0f / (pass.weight * OneValue(dt_));
  for (int i = 0; i < n; i++) result[i] = acc[i] * scale;
  return true;
}

void TriangleFilter::splitAndApply(Pass& pass, TriangleKernel& k, int faceid,
                                   const Ptex::FaceInfo& f) const {
  if (pass.visitsLeft-- <= 0) return;
  // Each coordinate below 0 lies across the edge where that coordinate is 0.
  struct Cut {
    float TriangleKernel::*low;
    float TriangleKernel::*high;
    int edge;
  };
  static const Cut cuts[3] = {{&TriangleKernel::u1, &TriangleKernel::u2, 2},
                              {&TriangleKernel::v1, &TriangleKernel::v2, 0},
                              {&TriangleKernel::w1, &TriangleKernel::w2, 1}};
  for (const Cut& cut : cuts) {
    if (!(k.*cut.low < 0.0f)) continue;
    int g = neighbour(f, cut.edge);
    if (g < 0) continue;
    TriangleKernel piece = k;
    k.*cut.low = 0.0f;
    piece.*cut.high = 0.0f;
    piece.crossEdge(cut.edge, f.adjedge(cut.edge));
    splitAndApply(pass, piece, g, tx_->getFaceInfo(g));
  }
  apply(pass, k, faceid, f);
}

void TriangleFilter::apply(Pass& pass, TriangleKernel k, int faceid,
                           const Ptex::FaceInfo& f) const {
  if (!isUsableRes(f.res)) return;
  int r = mini(k.reslog2, int(f.res.ulog2));

  k.u1 = maxf(k.u1, 0.0f);
  k.v1 = maxf(k.v1, 0.0f);
  k.w1 = maxf(k.w1, 0.0f);
  k.u2 = minf(k.u2, 1.0f - (k.v1 + k.w1));
  k.v2 = minf(k.v2, 1.0f - (k.w1 + k.u1));
  k.w2 = minf(k.w2, 1.0f - (k.u1 + k.v1));

  const int res = 1 << r;
  const float R = float(res);
  const float finv = 1.0f / ((R * R) * (k.A * k.C - (0.25f * k.B) * k.B));
  const float ak = k.A * finv, bk = k.B * finv, ck = k.C * finv;
  const float wscale = 1.0f / (R * R);
  const float third = 0.33333334f;

  // Upright texels: centroids at (i + 1/3, j + 1/3) / R.
  TexelIterator even{ak,
                     bk,
                     ck,
                     k.u * R - third,
                     k.v * R - third,
                     ceilToInt(k.u1 * R - third),
                     ceilToInt(k.u2 * R - third),
                     ceilToInt(k.v1 * R - third),
                     ceilToInt(k.v2 * R - third),
                     ceilToInt(k.w1 * R - third),
                     ceilToInt(k.w2 * R - third),
                     res};
  // Inverted texels, stored mirrored: u -> 1 - v, v -> 1 - u, w -> -w.
  TexelIterator odd{ck,
                    bk,
                    ak,
                    (1.0f - k.v) * R - third,
                    (1.0f - k.u) * R - third,
                    ceilToInt((1.0f - k.v2) * R - third),
                    ceilToInt((1.0f - k.v1) * R - third),
                    ceilToInt((1.0f - k.u2) * R - third),
                    ceilToInt((1.0f - k.u1) * R - third),
                    ceilToInt((-k.w2) * R - third),
                    ceilToInt((-k.w1) * R - third),
                    res};
  bool evenValid = even.valid(), oddValid = odd.valid();
  if (!evenValid && !oddValid) return;

  PtexFaceData* d = tx_->getData(faceid, Ptex::Res(int8_t(r), int8_t(r)));
  if (!d) return;
  bool tiled = d->isTiled();
  bool usable = tiled || d->isConstant() || d->res() == Ptex::Res(int8_t(r), int8_t(r));
  for (const TexelIterator* it : {&even, &odd}) {
    if (!usable || !it->valid()) continue;
    pass.weight += tiled ? runTiled(*it, d, res, pass.acc, dt_, pass.ch, wscale)
                         : runOnData(*it, d, pass.acc, dt_, pass.ch, wscale, res);
  }
  d->release();
}

}  // namespace Filtering

PTEX_NAMESPACE_END
