// Conversion of texel values between the file data types and float.

#include "PtexHalf.h"
#include "Ptexture.h"

// Integer texels are scaled so that their full range maps to 0 to 1, halves go through PtexHalf
// one value at a time, and floats are copied unchanged.
PTEX_NAMESPACE_BEGIN

namespace {

template <typename T>
void toFloat(float* dst, const T* src, int n, float scale)
{
    for (int i = 0; i < n; i++) dst[i] = float(src[i]) * scale;
}

template <typename T>
void fromFloat(T* dst, const float* src, int n, float scale)
{
    for (int i = 0; i < n; i++) {
        float x = src[i];
        // Clamping first keeps the cast in T's range: 2.0 becomes 1 and is stored as 255 in eight
        // bits, where 510.5 would not fit.
        x = x < 0.f ? 0.f : (x > 1.f ? 1.f : x);
        // The cast truncates, so adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        dst[i] = T(x * scale + 0.5f);
    }
}

}  // namespace

void ConvertToFloat(float* dst, const void* src, Ptex::DataType dt, int numChannels)
{
    switch (dt) {
    case dt_uint8: toFloat(dst, static_cast<const uint8_t*>(src), numChannels, 1.f / 255.f); break;
    case dt_uint16: toFloat(dst, static_cast<const uint16_t*>(src), numChannels, 1.f / 65535.f); break;
    case dt_half:
        for (int i = 0; i < numChannels; i++) dst[i] = PtexHalf::toFloat(static_cast<const uint16_t*>(src)[i]);
        break;
    // A negative count would become a huge size_t, so it copies nothing, like the loops.
    case dt_float: memcpy(dst, src, sizeof(float) * size_t(numChannels > 0 ? numChannels : 0)); break;
    }
}

void ConvertFromFloat(void* dst, const float* src, Ptex::DataType dt, int numChannels)
{
    switch (dt) {
    case dt_uint8: fromFloat(static_cast<uint8_t*>(dst), src, numChannels, 255.f); break;
    case dt_uint16: fromFloat(static_cast<uint16_t*>(dst), src, numChannels, 65535.f); break;
    case dt_half:
        for (int i = 0; i < numChannels; i++) static_cast<uint16_t*>(dst)[i] = PtexHalf::fromFloat(src[i]);
        break;
    // No clamping here: values outside 0 to 1 survive.
    case dt_float: memcpy(dst, src, sizeof(float) * size_t(numChannels > 0 ? numChannels : 0)); break;
    }
}

PTEX_NAMESPACE_END
