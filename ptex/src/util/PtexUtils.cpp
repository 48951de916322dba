// Texel-data helpers. Every routine is templated on the channel type and
// dispatched on DataType; sums are formed in the order the file format's
// reductions define (integers in int with truncating shifts, half and float
// in single precision, left to right).

#include "PtexUtils.h"

#include "DataTypeDispatch.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>
#include <vector>

PTEX_NAMESPACE_BEGIN

namespace PtexUtils {

namespace {

// Narrowing of a float result to the channel type. Integer channels
// truncate; the 64-bit step keeps out-of-range values defined (low bits).
template <typename T>
inline T fromFloatValue(float x) {
  return T(int64_t(x));
}
template <>
inline float fromFloatValue<float>(float x) {
  return x;
}
template <>
inline PtexHalf fromFloatValue<PtexHalf>(float x) {
  return PtexHalf(x);
}

// Calls Op<T>()(args...) with T the channel type of dt.
template <template <typename> class Op, typename... Args>
inline void dispatch(DataType dt, Args... args) {
  withChannelType(dt, [&](auto type) { Op<typename decltype(type)::type>()(args...); });
}

// Adapts an image operation written on typed values, with strides counted in
// values, to the untyped byte-stride form the public routines take.
template <template <typename> class Op>
struct OnValues {
  template <typename T>
  struct Typed {
    void operator()(const void* src, int sstride, int uw, int vw, void* dst, int dstride,
                    int nchan) {
      Op<T>()(static_cast<const T*>(src), sstride / int(sizeof(T)), uw, vw, static_cast<T*>(dst),
              dstride / int(sizeof(T)), nchan);
    }
  };
};

template <typename T>
struct Interleave {
  void operator()(const T* src, int sstride, int uw, int vw, T* dst, int dstride, int nchan) {
    // One source plane per channel, each vw rows of sstride values.
    for (int c = 0; c < nchan; c++) {
      for (int v = 0; v < vw; v++, src += sstride) {
        T* dp = dst + v * dstride + c;
        for (int u = 0; u < uw; u++, dp += nchan) *dp = src[u];
      }
    }
  }
};

template <typename T>
struct Deinterleave {
  void operator()(const T* src, int sstride, int uw, int vw, T* dst, int dstride, int nchan) {
    for (int c = 0; c < nchan; c++) {
      for (int v = 0; v < vw; v++, dst += dstride) {
        const T* sp = src + v * sstride + c;
        for (int u = 0; u < uw; u++, sp += nchan) dst[u] = *sp;
      }
    }
  }
};

template <typename T>
void encodeDifferenceT(T* data, int count) {
  T prev = 0;
  for (int i = 0; i < count; i++) {
    T cur = data[i];
    data[i] = T(cur - prev);
    prev = cur;
  }
}

template <typename T>
void decodeDifferenceT(T* data, int count) {
  T prev = 0;
  for (int i = 0; i < count; i++) {
    prev = T(prev + data[i]);
    data[i] = prev;
  }
}

template <typename T>
struct Reduce {
  void operator()(const T* src, int sstride, int uw, int vw, T* dst, int dstride, int nchan) {
    for (int j = 0; j < vw / 2; j++) {
      const T* s = src + 2 * j * sstride;
      T* d = dst + j * dstride;
      for (int i = 0; i < uw / 2; i++, s += 2 * nchan) {
        for (int c = 0; c < nchan; c++)
          *d++ = T(quarter(s[c] + s[c + nchan] + s[c + sstride] + s[c + sstride + nchan]));
      }
    }
  }
};

template <typename T>
struct ReduceU {
  void operator()(const T* src, int sstride, int uw, int vw, T* dst, int dstride, int nchan) {
    for (int j = 0; j < vw; j++) {
      const T* s = src + j * sstride;
      T* d = dst + j * dstride;
      for (int i = 0; i < uw / 2; i++, s += 2 * nchan) {
        for (int c = 0; c < nchan; c++) *d++ = T(halve(s[c] + s[c + nchan]));
      }
    }
  }
};

template <typename T>
struct ReduceV {
  void operator()(const T* src, int sstride, int uw, int vw, T* dst, int dstride, int nchan) {
    int rowlen = uw * nchan;
    for (int j = 0; j < vw / 2; j++) {
      const T* s = src + 2 * j * sstride;
      T* d = dst + j * dstride;
      for (int k = 0; k < rowlen; k++) d[k] = T(halve(s[k] + s[k + sstride]));
    }
  }
};

template <typename T>
struct ReduceTri {
  // Source is the w x w storage square of a triangle; each destination cell
  // gathers its three upright children and the inverted centre child, which
  // sits at the mirrored position in the upper-right half.
  void operator()(const T* src, int sstride, int w, int /*vw*/, T* dst, int dstride, int nchan) {
    for (int j = 0; j < w / 2; j++) {
      const T* s = src + 2 * j * sstride;
      T* d = dst + j * dstride;
      for (int i = 0; i < w / 2; i++, s += 2 * nchan) {
        const T* inv = src + (w - 1 - 2 * i) * sstride + (w - 1 - 2 * j) * nchan;
        for (int c = 0; c < nchan; c++)
          *d++ = T(quarter(s[c] + s[c + nchan] + s[c + sstride] + inv[c]));
      }
    }
  }
};

// sum + x, keeping the first NaN met. Of two NaNs an addition gives either one,
// as the compiler orders the operands, so without this the stored constant of a
// face holding NaNs of both signs would change with the build.
inline float sumInOrder(float sum, float x) { return sum != sum ? sum : sum + x; }

template <typename T>
struct Average {
  void operator()(const void* srcv, int sstride, int uw, int vw, void* dstv, int nchan) {
    const T* src = static_cast<const T*>(srcv);
    T* dst = static_cast<T*>(dstv);
    sstride /= int(sizeof(T));
    std::vector<float> sum(size_t(nchan), 0.0f);
    for (int v = 0; v < vw; v++) {
      const T* s = src + v * sstride;
      for (int u = 0; u < uw; u++, s += nchan)
        for (int c = 0; c < nchan; c++) sum[size_t(c)] = sumInOrder(sum[size_t(c)], float(s[c]));
    }
    float scale = 1.0f / float(uw * vw);
    for (int c = 0; c < nchan; c++) dst[c] = fromFloatValue<T>(sum[size_t(c)] * scale);
  }
};

template <typename T>
struct Blend {
  void operator()(const void* srcv, float weight, void* dstv, bool flip, int rowlen, int nchan) {
    const T* src = static_cast<const T*>(srcv);
    T* dst = static_cast<T*>(dstv);
    for (int p = 0; p < rowlen; p++) {
      T* d = dst + (flip ? rowlen - 1 - p : p) * nchan;
      for (int c = 0; c < nchan; c++, src++)
        d[c] = T(d[c] + fromFloatValue<T>(weight * float(*src)));
    }
  }
};

// Channels scaled by alpha: all but alpha when alpha is channel 0, otherwise
// only the channels before it.
inline void affectedChannels(int nchannels, int alphachan, int& first, int& count) {
  if (alphachan == 0) {
    first = 1;
    count = nchannels - 1;
  } else {
    first = 0;
    count = alphachan;
  }
}

// Scales the channels alpha affects in each pixel by factor(alpha, scale): false
// leaves the pixel as it is.
template <typename T, typename Factor>
inline void scaleByAlpha(T* data, int npixels, int nchannels, int alphachan, Factor factor) {
  int first, count;
  affectedChannels(nchannels, alphachan, first, count);
  for (int p = 0; p < npixels; p++, data += nchannels) {
    float scale;
    if (!factor(float(data[alphachan]), scale)) continue;
    for (int c = first; c < first + count; c++) data[c] = fromFloatValue<T>(float(data[c]) * scale);
  }
}

template <typename T>
struct MultAlpha {
  void operator()(void* datav, int npixels, int nchannels, int alphachan, float oneInv) {
    scaleByAlpha(static_cast<T*>(datav), npixels, nchannels, alphachan,
                 [oneInv](float alpha, float& scale) {
                   scale = alpha * oneInv;
                   return true;
                 });
  }
};

template <typename T>
struct DivAlpha {
  void operator()(void* datav, int npixels, int nchannels, int alphachan, float one) {
    scaleByAlpha(static_cast<T*>(datav), npixels, nchannels, alphachan,
                 [one](float alpha, float& scale) {
                   if (alpha == 0) return false;
                   scale = one / alpha;
                   return true;
                 });
  }
};

template <typename T, int n>
void applyConstFixed(float weight, float* dst, void* data, int) {
  VecAccum<T, n>()(dst, static_cast<T*>(data), weight);
}

template <typename T>
void applyConstAny(float weight, float* dst, void* data, int nChan) {
  VecAccumN<T>()(dst, static_cast<T*>(data), nChan, weight);
}

}  // namespace

bool isConstant(const void* data, int stride, int ures, int vres, int pixelSize) {
  const char* p = static_cast<const char*>(data);
  int rowlen = ures * pixelSize;
  for (int u = 1; u < ures; u++)
    if (memcmp(p, p + u * pixelSize, size_t(pixelSize)) != 0) return false;
  for (int v = 1; v < vres; v++)
    if (memcmp(p, p + ptrdiff_t(v) * stride, size_t(rowlen)) != 0) return false;
  return true;
}

void interleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                DataType dt, int nchannels) {
  dispatch<OnValues<Interleave>::Typed>(dt, src, sstride, ures, vres, dst, dstride, nchannels);
}

#if defined(__SSE2__)
// Deinterleave for four uint8 channels, sixteen texels at a time: each channel
// masked out of its 32-bit texels and packed down to bytes.
void deinterleaveRgba8(const uint8_t* src, int sstride, int uw, int vw, uint8_t* dst, int dstride) {
  const __m128i low = _mm_set1_epi32(0xff);
  auto channel = [&](const __m128i t[4], int shift) {
    const __m128i a = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t[0], shift), low),
                                      _mm_and_si128(_mm_srli_epi32(t[1], shift), low));
    const __m128i b = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(t[2], shift), low),
                                      _mm_and_si128(_mm_srli_epi32(t[3], shift), low));
    return _mm_packus_epi16(a, b);
  };
  for (int v = 0; v < vw; v++) {
    const uint8_t* sp = src + ptrdiff_t(v) * sstride;
    uint8_t* planes[4];
    for (int c = 0; c < 4; c++) planes[c] = dst + (ptrdiff_t(c) * vw + v) * dstride;
    int u = 0;
    for (; u + 16 <= uw; u += 16) {
      __m128i t[4];
      for (int k = 0; k < 4; k++)
        t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 4 * (u + 4 * k)));
      for (int c = 0; c < 4; c++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[c] + u), channel(t, 8 * c));
    }
    for (; u < uw; u++)
      for (int c = 0; c < 4; c++) planes[c][u] = sp[4 * u + c];
  }
}
#endif

void deinterleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                  DataType dt, int nchannels) {
#if defined(__SSE2__)
  if (dt == dt_uint8 && nchannels == 4) {
    deinterleaveRgba8(static_cast<const uint8_t*>(src), sstride, ures, vres,
                      static_cast<uint8_t*>(dst), dstride);
    return;
  }
#endif
  dispatch<OnValues<Deinterleave>::Typed>(dt, src, sstride, ures, vres, dst, dstride, nchannels);
}

#if defined(__SSE2__)
// encodeDifferenceT for bytes, sixteen at a time: each byte less the one before
// it as it was, the first less `prev`.
void encodeByteDifferences(uint8_t* data, int count) {
  __m128i before = _mm_setzero_si128();  // the previous sixteen bytes as they were
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i shifted = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(before, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), _mm_sub_epi8(cur, shifted));
    before = cur;
  }
  uint8_t prev = i > 0 ? uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(before, 15))) : 0;
  for (; i < count; i++) {
    const uint8_t cur = data[i];
    data[i] = uint8_t(cur - prev);
    prev = cur;
  }
}
#endif

void encodeDifference(void* data, int size, DataType dt) {
  if (dt == dt_uint8)
#if defined(__SSE2__)
    encodeByteDifferences(static_cast<uint8_t*>(data), size);
#else
    encodeDifferenceT(static_cast<uint8_t*>(data), size);
#endif
  else if (dt == dt_uint16)
    encodeDifferenceT(static_cast<uint16_t*>(data), size / 2);
}

void decodeDifference(void* data, int size, DataType dt) {
  if (dt == dt_uint8)
    decodeDifferenceT(static_cast<uint8_t*>(data), size);
  else if (dt == dt_uint16)
    decodeDifferenceT(static_cast<uint16_t*>(data), size / 2);
}

void reduce(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
            int nchannels) {
  dispatch<OnValues<Reduce>::Typed>(dt, src, sstride, ures, vres, dst, dstride, nchannels);
}

void reduceu(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels) {
  dispatch<OnValues<ReduceU>::Typed>(dt, src, sstride, ures, vres, dst, dstride, nchannels);
}

void reducev(const void* src, int sstride, int ures, int vres, void* dst, int dstride, DataType dt,
             int nchannels) {
  dispatch<OnValues<ReduceV>::Typed>(dt, src, sstride, ures, vres, dst, dstride, nchannels);
}

void reduceTri(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
               DataType dt, int nchannels) {
  dispatch<OnValues<ReduceTri>::Typed>(dt, src, sstride, ures, vres, dst, dstride, nchannels);
}

void average(const void* src, int sstride, int ures, int vres, void* dst, DataType dt,
             int nchannels) {
  dispatch<Average>(dt, src, sstride, ures, vres, dst, nchannels);
}

void fill(const void* src, void* dst, int dstride, int ures, int vres, int pixelsize) {
  char* first = static_cast<char*>(dst);
  int rowlen = ures * pixelsize;
  for (int u = 0; u < ures; u++) memcpy(first + u * pixelsize, src, size_t(pixelsize));
  if (dstride == 0) return;  // every row is the same memory: one row is all there is
  for (int v = 1; v < vres; v++) memcpy(first + ptrdiff_t(v) * dstride, first, size_t(rowlen));
}

void copy(const void* src, int sstride, void* dst, int dstride, int nrows, int rowlen) {
  if (sstride == rowlen && dstride == rowlen) {
    memcpy(dst, src, size_t(nrows) * size_t(rowlen));
    return;
  }
  const char* s = static_cast<const char*>(src);
  char* d = static_cast<char*>(dst);
  for (int r = 0; r < nrows; r++)
    memcpy(d + ptrdiff_t(r) * dstride, s + ptrdiff_t(r) * sstride, size_t(rowlen));
}

void blend(const void* src, float weight, void* dst, bool flip, int rowlen, DataType dt,
           int nchannels) {
  dispatch<Blend>(dt, src, weight, dst, flip, rowlen, nchannels);
}

#if defined(__SSE2__)
// MultAlpha for four uint8 channels with alpha last, a texel at a time in one
// register: each colour channel converted, multiplied by the texel's
// float(alpha) * oneInv and truncated, the same float operations per channel;
// the alpha byte kept as it was.
void multalphaRgba8(uint8_t* data, int npixels, float oneInv) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaByte = _mm_set1_epi32(int32_t(0xff000000u));
  int p = 0;
  for (; p + 4 <= npixels; p += 4) {
    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 4 * p));
    const __m128i lo = _mm_unpacklo_epi8(texels, zero), hi = _mm_unpackhi_epi8(texels, zero);
    const __m128i ints[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                             _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
    __m128i scaled[4];
    for (int k = 0; k < 4; k++) {
      const __m128 values = _mm_cvtepi32_ps(ints[k]);
      const __m128 alpha = _mm_shuffle_ps(values, values, _MM_SHUFFLE(3, 3, 3, 3));
      scaled[k] = _mm_cvttps_epi32(_mm_mul_ps(values, _mm_mul_ps(alpha, _mm_set1_ps(oneInv))));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(scaled[0], scaled[1]),
                                           _mm_packs_epi32(scaled[2], scaled[3]));
    const __m128i result =
        _mm_or_si128(_mm_and_si128(texels, alphaByte), _mm_andnot_si128(alphaByte, bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 4 * p), result);
  }
  MultAlpha<uint8_t>()(data + 4 * p, npixels - p, 4, 3, oneInv);
}
#endif

void multalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
#if defined(__SSE2__)
  if (dt == dt_uint8 && nchannels == 4 && alphachan == 3) {
    multalphaRgba8(static_cast<uint8_t*>(data), npixels, OneValueInv(dt));
    return;
  }
#endif
  dispatch<MultAlpha>(dt, data, npixels, nchannels, alphachan, OneValueInv(dt));
}

void divalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan) {
  dispatch<DivAlpha>(dt, data, npixels, nchannels, alphachan, OneValue(dt));
}

void genRfaceids(const FaceInfo* faces, int nfaces, uint32_t* rfaceids, uint32_t* faceids) {
  // Faces sorted by their smaller side, largest first (constant faces count
  // as 1); ties keep face-id order. The key is one of 256 values, so the
  // faces are counted into buckets rather than compared: a file of many
  // faces is opened in one pass over them instead of a sort.
  if (nfaces <= 0) return;
  auto bucketOf = [faces](int f) {
    const FaceInfo& fi = faces[f];
    const int key = fi.isConstant() ? 1 : min(fi.res.ulog2, fi.res.vlog2);
    return 127 - key;  // 0 for the largest key, 255 for the smallest
  };
  uint32_t start[257] = {};
  for (int f = 0; f < nfaces; f++) start[bucketOf(f) + 1]++;
  for (int b = 0; b < 256; b++) start[b + 1] += start[b];
  for (int f = 0; f < nfaces; f++) {
    const uint32_t r = start[bucketOf(f)]++;
    faceids[r] = uint32_t(f);
    rfaceids[f] = r;
  }
}

ApplyConstFn applyConstFunctions[20] = {
    applyConstAny<uint8_t>,       applyConstAny<uint16_t>,      applyConstAny<PtexHalf>,
    applyConstAny<float>,         applyConstFixed<uint8_t, 1>,  applyConstFixed<uint16_t, 1>,
    applyConstFixed<PtexHalf, 1>, applyConstFixed<float, 1>,    applyConstFixed<uint8_t, 2>,
    applyConstFixed<uint16_t, 2>, applyConstFixed<PtexHalf, 2>, applyConstFixed<float, 2>,
    applyConstFixed<uint8_t, 3>,  applyConstFixed<uint16_t, 3>, applyConstFixed<PtexHalf, 3>,
    applyConstFixed<float, 3>,    applyConstFixed<uint8_t, 4>,  applyConstFixed<uint16_t, 4>,
    applyConstFixed<PtexHalf, 4>, applyConstFixed<float, 4>,
};

}  // namespace PtexUtils

PTEX_NAMESPACE_END
