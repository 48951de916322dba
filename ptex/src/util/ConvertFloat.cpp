// Conversion of texel values between the file data types and float.

#include "DataTypeDispatch.h"
#include "PtexHalf.h"
#include "Ptexture.h"

#include <string.h>

PTEX_NAMESPACE_BEGIN

namespace {

template <typename T>
void scaledToFloat(float* dst, const T* src, int n, float scale) {
  for (int i = 0; i < n; i++) dst[i] = float(src[i]) * scale;
}

template <typename T>
void scaledFromFloat(T* dst, const float* src, int n, float scale) {
  for (int i = 0; i < n; i++) {
    float x = src[i];
    // Clamped first, so that the rounded result fits T whatever the size of the input.
    x = x < 0.f ? 0.f : (x > 1.f ? 1.f : x);
    // Adding 0.5 before the truncating cast rounds to nearest: for bytes, 0.5 gives 127.5 + 0.5 =
    // 128, and 1 gives 255.5, which truncates to 255.
    dst[i] = T(x * scale + 0.5f);
  }
}

// Floats are copied as they are, bit for bit (a NaN stays the NaN it was).
void copyFloats(void* dst, const void* src, int n) {
  memcpy(dst, src, sizeof(float) * size_t(n > 0 ? n : 0));
}

// Integer channels are normalised, the type's largest value standing for 1; the half and float
// overloads below apply no scale.
void toFloat(float* dst, const uint8_t* src, int n) { scaledToFloat(dst, src, n, 1.f / 255.f); }
void toFloat(float* dst, const uint16_t* src, int n) { scaledToFloat(dst, src, n, 1.f / 65535.f); }
void toFloat(float* dst, const PtexHalf* src, int n) {
  for (int i = 0; i < n; i++) dst[i] = PtexHalf::toFloat(src[i].bits);
}
void toFloat(float* dst, const float* src, int n) { copyFloats(dst, src, n); }

void fromFloat(uint8_t* dst, const float* src, int n) { scaledFromFloat(dst, src, n, 255.f); }
void fromFloat(uint16_t* dst, const float* src, int n) { scaledFromFloat(dst, src, n, 65535.f); }
void fromFloat(PtexHalf* dst, const float* src, int n) {
  // Not clamped to [0, 1] as the integer types are, so negative values and values above 1 keep
  // their meaning.
  for (int i = 0; i < n; i++) dst[i].bits = PtexHalf::fromFloat(src[i]);
}
void fromFloat(float* dst, const float* src, int n) { copyFloats(dst, src, n); }

}  // namespace

void ConvertToFloat(float* dst, const void* src, Ptex::DataType dt, int numChannels) {
  // A data type outside the four known ones calls nothing and leaves dst untouched.
  withChannelType(dt, [&](auto type) {
    using T = typename decltype(type)::type;
    // The pointer type picks the toFloat overload, so a new channel type needs an overload here
    // and one of fromFloat.
    toFloat(dst, static_cast<const T*>(src), numChannels);
  });
}

void ConvertFromFloat(void* dst, const float* src, Ptex::DataType dt, int numChannels) {
  withChannelType(dt, [&](auto type) {
    using T = typename decltype(type)::type;
    fromFloat(static_cast<T*>(dst), src, numChannels);
  });
}

PTEX_NAMESPACE_END
