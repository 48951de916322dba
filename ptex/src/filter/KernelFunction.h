#ifndef KernelFunction_h
#define KernelFunction_h

// The filter's own kernel shape for the width-4 family: a Gaussian, or a
// Mitchell-Netravali cubic with B = 1 - sharpness and C = (1 - B) / 2.

#include "FilterMath.h"

PTEX_NAMESPACE_BEGIN

namespace PTEX_FILTER_HIDDEN Filtering {

class KernelFunction {
public:
    static KernelFunction gaussian() { return KernelFunction(); }

    // The seven coefficients are the (1/6)-scaled BC-cubic pieces multiplied
    // out, each computed in float from B exactly as written.
    static KernelFunction bicubic(float sharpness)
    {
        const float oneThird = 0.33333334f;
        const float twoThirds = 0.6666667f;
        KernelFunction k;
        k._isGaussian = false;
        float b = 1.0f - sharpness;
        k._c[0] = 1.5f - b;
        k._c[1] = 1.5f * b - 2.5f;
        k._c[2] = 1.0f - oneThird * b;
        k._c[3] = oneThird * b - 0.5f;
        k._c[4] = 2.5f - 1.5f * b;
        k._c[5] = 2.0f * b - 4.0f;
        k._c[6] = 2.0f - twoThirds * b;
        return k;
    }

    float operator()(float x) const
    {
        if (_isGaussian) return std::exp((-2.0f * x) * x);
        float t = absf(x);
        if (t < 1.0f) return ((_c[0] * t + _c[1]) * t) * t + _c[2];
        if (t < 2.0f) return ((_c[3] * t + _c[4]) * t + _c[5]) * t + _c[6];
        return 0.0f;
    }

private:
    KernelFunction() : _isGaussian(true), _c{} {}

    bool _isGaussian;
    float _c[7];
};

} // namespace Filtering

PTEX_NAMESPACE_END

#endif
