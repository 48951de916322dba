#pragma once

// Face blocks hold one plane per channel, difference coded for integer types; texels
// are handed out interleaved. This does both steps in one pass over the data.

#include "Ptexture.h"

PTEX_NAMESPACE_BEGIN

// `planar`: nchan planes of `ntexels` values; `differences`: undo the running
// difference (integer types only; the sum runs on across planes).
void planesToTexels(const void* planar, int ntexels, DataType dt, int nchan, bool differences,
                    void* texels);

PTEX_NAMESPACE_END
