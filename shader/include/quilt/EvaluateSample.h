// Turns one shading sample into a colour: looks the texture up in the cache,
// decodes the face-tile coordinate, filters the Ptex texture there and maps
// its channels to red, green, blue and alpha. No renderer dependency: only
// the public Ptex API and the face-tile encoding.
#pragma once

#include <Ptexture.h>

namespace quilt {

enum class SampleOutcome {
  colourWritten,  // colour holds the filtered value
  noTexture,      // the cache gave no texture; errorText holds the library's text (may be empty)
  noFilter,       // the library made no filter for the texture
};

// Evaluates the sample at the encoded coordinate (u, v) of the Ptex file at
// `path`, with the library's filter type number, footprint scale, blur and
// mip-level interpolation. Writes four floats to `colour` (red, green, blue,
// alpha) when the outcome is colourWritten; components the filter leaves
// unwritten are 0, alpha is 1 for a texture without an alpha channel, and 0
// for one whose alpha index names none of its channels.
// On noTexture and noFilter, colour is left as it was.
// Safe to call from any number of threads with the same cache and path.
SampleOutcome evaluateSample(PtexCache* cache, const char* path, float u, float v, int filterType,
                             float filterWidth, float filterBlur, bool lerp, float colour[4],
                             Ptex::String& errorText);

}  // namespace quilt
