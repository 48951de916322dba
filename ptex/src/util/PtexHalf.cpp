// Conversion tables of PtexHalf. Both tables are built by constexpr functions
// so they are constant-initialised: code running during static initialisation
// elsewhere may already convert halves.

#include "PtexHalf.h"

PTEX_NAMESPACE_BEGIN

namespace {

// Widens the bits of a half to those of the float with the same value: the sign moves from bit 15
// to bit 31 and the mantissa from 10 bits to 23.
constexpr uint32_t halfToFloatBits(uint32_t h) {
  uint32_t s = (h & 0x8000) << 16;
  uint32_t e = (h >> 10) & 0x1f;
  uint32_t m = h & 0x3ff;
  if (e == 0) {
    if (m == 0) return s;
    // Denormal: normalise the mantissa into a float exponent.
    int exp = 1;
    // Each shift halves the exponent's worth to make up for doubling the mantissa. For h = 1, ten
    // shifts reach 0x400 with exp = -9, so the float exponent is 103, which is 2^-24.
    while (!(m & 0x400)) {
      m <<= 1;
      --exp;
    }
    m &= 0x3ff;
    return s | (uint32_t(exp + 112) << 23) | (m << 13);
  }
  if (e == 31) return s | 0x7f800000 | (m << 13);
  // 112 is the difference of the exponent biases, 127 - 15: 0x3c00 has e = 15, giving 127, the
  // float 1.0.
  return s | ((e + 112) << 23) | (m << 13);
}

// The index is the top nine bits of a float, its sign and exponent. The entry is the half's sign
// and exponent with an empty mantissa: 127, for 1.0, gives 0x3c00.
constexpr uint16_t floatToHalfExponent(uint32_t i) {
  uint32_t s = (i & 0x100) << 7;
  uint32_t e = i & 0xff;
  // Exponents 113 to 142 map to 1 to 30, the normal halves. Their entries are therefore nonzero,
  // which keeps 0 distinct as the mark of an exponent outside that range.
  if (e < 113 || e > 142) return 0;
  return uint16_t(s | ((e - 112) << 10));
}

}  // namespace

// Each macro repeats the one before it at successive offsets, spelling out an initialiser whose
// entries stand in index order.
#define PTEX_H2F_1(i) halfToFloatBits(i)
#define PTEX_H2F_4(i) PTEX_H2F_1(i), PTEX_H2F_1((i) + 1), PTEX_H2F_1((i) + 2), PTEX_H2F_1((i) + 3)
#define PTEX_H2F_16(i) PTEX_H2F_4(i), PTEX_H2F_4((i) + 4), PTEX_H2F_4((i) + 8), PTEX_H2F_4((i) + 12)
#define PTEX_H2F_64(i) \
  PTEX_H2F_16(i), PTEX_H2F_16((i) + 16), PTEX_H2F_16((i) + 32), PTEX_H2F_16((i) + 48)
#define PTEX_H2F_256(i) \
  PTEX_H2F_64(i), PTEX_H2F_64((i) + 64), PTEX_H2F_64((i) + 128), PTEX_H2F_64((i) + 192)
#define PTEX_H2F_1K(i) \
  PTEX_H2F_256(i), PTEX_H2F_256((i) + 256), PTEX_H2F_256((i) + 512), PTEX_H2F_256((i) + 768)
#define PTEX_H2F_4K(i) \
  PTEX_H2F_1K(i), PTEX_H2F_1K((i) + 1024), PTEX_H2F_1K((i) + 2048), PTEX_H2F_1K((i) + 3072)
#define PTEX_H2F_16K(i) \
  PTEX_H2F_4K(i), PTEX_H2F_4K((i) + 4096), PTEX_H2F_4K((i) + 8192), PTEX_H2F_4K((i) + 12288)
#define PTEX_H2F_64K \
  PTEX_H2F_16K(0u), PTEX_H2F_16K(16384u), PTEX_H2F_16K(32768u), PTEX_H2F_16K(49152u)

uint32_t PtexHalf::h2fTable[65536] = {PTEX_H2F_64K};

#define PTEX_F2H_1(i) floatToHalfExponent(i)
#define PTEX_F2H_4(i) PTEX_F2H_1(i), PTEX_F2H_1((i) + 1), PTEX_F2H_1((i) + 2), PTEX_F2H_1((i) + 3)
#define PTEX_F2H_16(i) PTEX_F2H_4(i), PTEX_F2H_4((i) + 4), PTEX_F2H_4((i) + 8), PTEX_F2H_4((i) + 12)
#define PTEX_F2H_64(i) \
  PTEX_F2H_16(i), PTEX_F2H_16((i) + 16), PTEX_F2H_16((i) + 32), PTEX_F2H_16((i) + 48)
#define PTEX_F2H_512                                                                          \
  PTEX_F2H_64(0u), PTEX_F2H_64(64u), PTEX_F2H_64(128u), PTEX_F2H_64(192u), PTEX_F2H_64(256u), \
      PTEX_F2H_64(320u), PTEX_F2H_64(384u), PTEX_F2H_64(448u)

uint16_t PtexHalf::f2hTable[512] = {PTEX_F2H_512};

uint16_t PtexHalf::fromFloat_except(uint32_t i) {
  uint32_t s = (i >> 16) & 0x8000;
  uint32_t e = (i >> 23) & 0xff;
  uint32_t m = i & 0x7fffff;

  if (e == 255) return uint16_t(s | 0x7c00 | (m >> 13));  // inf or NaN
  // An exponent of 143 means at least 2^16, beyond the largest half, 65504.
  if (e > 142) return uint16_t(s | 0x7c00);               // too large: infinity
  // Too small for a normal half: a denormal (or zero), rounded half up.
  union {
    uint32_t i;
    float f;
  } u;
  // The sign is stripped so that rounding acts on the magnitude, alike for both signs.
  u.i = i & 0x7fffffff;
  // Denormal halves count in steps of 2^-24, hence the factor 2^24. An input of 2^-25 scales to
  // 0.5 and rounds up to 1; a result of 1024 carries into the exponent as the smallest normal
  // half.
  double scaled = double(u.f) * 16777216.0 + 0.5;
  return uint16_t(s | uint32_t(scaled));
}

PTEX_NAMESPACE_END
