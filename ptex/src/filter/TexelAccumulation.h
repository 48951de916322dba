#ifndef TexelAccumulation_h
#define TexelAccumulation_h

// Weighted sums of raw texel values (the file's data type read as float, not
// normalised) into float accumulators, one per evaluated channel.

#include "FilterInternal.h"
#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

// Where the evaluated channels sit in a texel: `first` of `stride` channels, `count` of them.
struct ChannelRange {
    int first;
    int count;
    int stride;
};

// dst[c] += sum over rows b of kv[b] * (sum over columns a of ku[a] * texel(u + a, v + b)),
// the row sum started from its first product and extended in increasing a.
// `data` holds `rowTexels` texels a row.
void accumulateRect(float* dst, const void* data, Ptex::DataType dt, ChannelRange ch,
                    int rowTexels, int u, int v, const float* ku, int nu, const float* kv, int nv);

// dst[c] += pixel[c] * weight.
void accumulateConstant(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch,
                        float weight);

// dst[c] = pixel[c] normalised: integers times the float reciprocal of their one value.
void convertPixel(float* dst, const void* pixel, Ptex::DataType dt, ChannelRange ch);

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
