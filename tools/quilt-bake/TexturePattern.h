// Where the bake takes its texel colours from: procedural patterns evaluated
// at the surface point (solid, so they run on across polygon edges and any
// filtering fault at an edge shows as a seam), or an image looked up through
// the mesh's own UVs.
#pragma once

#include "PngImage.h"
#include "VectorMath.h"

namespace quilt {

struct TexelColour {
  float r = 0, g = 0, b = 0, a = 1;
};

// A 3D checker of unit cells in two colours.
TexelColour checkerPattern(Vec3 p);

// Smooth gradient noise in [0, 1] (two octaves, unit base frequency).
float smoothNoise(Vec3 p);

// The noise through a colour ramp.
TexelColour noisePattern(Vec3 p);

// The checker, shaded by the noise: both kinds of seam show at once.
TexelColour checkerNoisePattern(Vec3 p);

// Bilinear lookup in an image at a texture coordinate; v = 0 is the image's
// bottom row, as OBJ UVs have it, and the image repeats outside [0, 1].
TexelColour sampleImage(const RgbaImage& image, Vec2 uv);

}  // namespace quilt
