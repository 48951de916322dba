#pragma once

// Half-precision (IEEE 754 binary16) value as stored in dt_half Ptex files.
// Conversions are table driven; float -> half rounds half-way cases up in
// magnitude and maps -0.0 to +0.0, which files and reductions depend on.

#include "PtexExports.h"
#include "PtexInt.h"
#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

struct PTEXAPI PtexHalf {
  uint16_t bits;

  PtexHalf() {}
  PtexHalf(float val) : bits(fromFloat(val)) {}
  PtexHalf(double val) : bits(fromFloat(float(val))) {}

  operator float() const { return toFloat(bits); }

  PtexHalf& operator=(float val) {
    bits = fromFloat(val);
    return *this;
  }

  static float toFloat(uint16_t h) {
    union {
      uint32_t i;
      float f;
    } u;
    u.i = h2fTable[h];
    return u.f;
  }

  static uint16_t fromFloat(float val) {
    if (val == 0) return 0;
    union {
      uint32_t i;
      float f;
    } u;
    u.f = val;
    // Sign and exponent select the half's sign and exponent for the normal
    // range; adding 0x1000 before the shift rounds half-way up in magnitude.
    int e = f2hTable[(u.i >> 23) & 0x1ff];
    if (e) return uint16_t(e + (((u.i & 0x7fffff) + 0x1000) >> 13));
    return fromFloat_except(u.i);
  }

  static uint32_t h2fTable[65536];  // float bit pattern of every half
  static uint16_t
      f2hTable[512];  // sign+exponent of a float -> half sign+exponent, 0 outside the normal range

 private:
  static uint16_t fromFloat_except(uint32_t val);
};

PTEX_NAMESPACE_END

using Ptex::PtexHalf;
