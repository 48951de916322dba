#pragma once

// Helpers on raw texel data shared by the reader, writer and filters:
// bit tricks, interleaving, difference coding, reductions, premultiplication,
// constant detection and the per-channel accumulation used by the kernels.
// Reductions follow the exact evaluation order the file format relies on.

#include "PtexHalf.h"
#include "Ptexture.h"

#include <cmath>

PTEX_NAMESPACE_BEGIN

namespace PtexUtils {

inline bool isPowerOfTwo(int x) { return !(x & (x - 1)); }

inline uint32_t ones(uint32_t x) {
  // Parallel bit count.
  x = (x & 0x55555555) + ((x >> 1) & 0x55555555);
  x = (x & 0x33333333) + ((x >> 2) & 0x33333333);
  x = (x & 0x0f0f0f0f) + ((x >> 4) & 0x0f0f0f0f);
  x = (x & 0x00ff00ff) + ((x >> 8) & 0x00ff00ff);
  x = (x & 0x0000ffff) + ((x >> 16) & 0x0000ffff);
  return x;
}

inline uint32_t floor_log2(uint32_t x) {
  // Smear the top bit down; the count of bits below it is the log.
  x |= x >> 1;
  x |= x >> 2;
  x |= x >> 4;
  x |= x >> 8;
  x |= x >> 16;
  return ones(x >> 1);
}

inline uint32_t ceil_log2(uint32_t x) {
  bool isPow2 = isPowerOfTwo(int(x));
  return floor_log2(x) + !isPow2;
}

inline float reciprocalPow2(int power) {
  // 2^-power, built directly from the exponent bits.
  union {
    float f;
    int32_t i;
  } u;
  u.i = (127 - power) << 23;
  return u.f;
}

inline int calcResFromWidth(float w) {
  // 127 - biased exponent: the log2 resolution at which a texel is about w wide.
  union {
    float f;
    int32_t i;
  } u;
  u.f = w;
  return 127 - ((u.i >> 23) & 0xff);
}

inline float smoothstep(float x, float a, float b) {
  if (x < a) return 0;
  if (x >= b) return 1;
  x = (x - a) / (b - a);
  return x * x * (3 - 2 * x);
}

inline float qsmoothstep(float x, float a, float b) {
  if (x < a) return 0;
  if (x >= b) return 1;
  x = (x - a) / (b - a);
  return x * x * x * (10 + x * (-15 + x * 6));
}

template <typename T>
inline T abs(T x) {
  return x > 0 ? x : -x;
}

inline float abs(float x) {
  union {
    float f;
    int32_t i;
  } u;
  u.f = x;
  u.i &= 0x7fffffff;
  return u.f;
}

template <typename T>
inline T min(T a, T b) {
  return a < b ? a : b;
}

template <typename T>
inline T max(T a, T b) {
  return a > b ? a : b;
}

template <typename T>
inline T clamp(T x, T lo, T hi) {
  return min(max(x, lo), hi);
}

template <typename T>
inline T halve(T val) {
  return T(val >> 1);
}

inline float halve(float val) { return 0.5f * val; }

inline PtexHalf halve(PtexHalf val) { return PtexHalf(0.5f * val); }

template <typename T>
inline T quarter(T val) {
  return T(val >> 2);
}

inline float quarter(float val) { return 0.25f * val; }

inline PtexHalf quarter(PtexHalf val) { return PtexHalf(0.25f * val); }

PTEXAPI bool isConstant(const void* data, int stride, int ures, int vres, int pixelSize);
PTEXAPI void interleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                        DataType dt, int nchannels);
PTEXAPI void deinterleave(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                          DataType dt, int nchannels);
PTEXAPI void encodeDifference(void* data, int size, DataType dt);
PTEXAPI void decodeDifference(void* data, int size, DataType dt);
typedef void ReduceFn(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                      DataType dt, int nchannels);
PTEXAPI void reduce(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                    DataType dt, int nchannels);
PTEXAPI void reduceu(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                     DataType dt, int nchannels);
PTEXAPI void reducev(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                     DataType dt, int nchannels);
PTEXAPI void reduceTri(const void* src, int sstride, int ures, int vres, void* dst, int dstride,
                       DataType dt, int nchannels);
PTEXAPI void average(const void* src, int sstride, int ures, int vres, void* dst, DataType dt,
                     int nchannels);
PTEXAPI void fill(const void* src, void* dst, int dstride, int ures, int vres, int pixelsize);
PTEXAPI void copy(const void* src, int sstride, void* dst, int dstride, int nrows, int rowlen);
PTEXAPI void blend(const void* src, float weight, void* dst, bool flip, int rowlen, DataType dt,
                   int nchannels);
PTEXAPI void multalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan);
PTEXAPI void divalpha(void* data, int npixels, DataType dt, int nchannels, int alphachan);
PTEXAPI void genRfaceids(const FaceInfo* faces, int nfaces, uint32_t* rfaceids, uint32_t* faceids);

// dst[i] += val[i] * weight for a channel count known at compile time.
template <typename T, int n>
struct VecAccum {
  VecAccum() {}
  void operator()(float* dst, const T* val, float weight) {
    *dst += float(*val) * weight;
    VecAccum<T, n - 1>()(dst + 1, val + 1, weight);
  }
};
template <typename T>
struct VecAccum<T, 0> {
  void operator()(float*, const T*, float) {}
};

// dst[i] += val[i] * weight for a channel count known at run time.
template <typename T>
struct VecAccumN {
  void operator()(float* dst, const T* val, int nchan, float weight) {
    for (int i = 0; i < nchan; i++) dst[i] += float(val[i]) * weight;
  }
};

// dst[i] = val[i] * weight for a channel count known at compile time.
template <typename T, int n>
struct VecMult {
  VecMult() {}
  void operator()(float* dst, const T* val, float weight) {
    *dst = float(*val) * weight;
    VecMult<T, n - 1>()(dst + 1, val + 1, weight);
  }
};
template <typename T>
struct VecMult<T, 0> {
  void operator()(float*, const T*, float) {}
};

// dst[i] = val[i] * weight for a channel count known at run time.
template <typename T>
struct VecMultN {
  void operator()(float* dst, const T* val, int nchan, float weight) {
    for (int i = 0; i < nchan; i++) dst[i] = float(val[i]) * weight;
  }
};

typedef void (*ApplyConstFn)(float weight, float* dst, void* data, int nChan);
// Indexed by channel count (1..4, or 0 for any other count) times 4 plus data type.
PTEXAPI extern ApplyConstFn applyConstFunctions[20];

inline void applyConst(float weight, float* dst, void* data, Ptex::DataType dt, int nChan) {
  ApplyConstFn fn = applyConstFunctions[((unsigned)nChan <= 4) * nChan * 4 + dt];
  fn(weight, dst, data, nChan);
}

inline float floor(float f) { return std::floor(f); }

inline float ceil(float f) { return std::ceil(f); }

}  // namespace PtexUtils

PTEX_NAMESPACE_END
