// The parameter block of a quiltShade instance, as the renderer lays it out
// from the declaration in quiltShade.mi: five 32-bit fields, in order, with
// nothing between them.
#pragma once

#include <cstddef>

#include "shader.h"

struct QuiltShadeParameters {
  miTag ptexFile;  // the Ptex file's path, as a string tag; 0 means no file
  miInteger filterType;
  miScalar filterWidth;
  miScalar filterBlur;
  miBoolean lerp;  // non-zero means on
};

static_assert(sizeof(QuiltShadeParameters) == 20, "five 32-bit fields");
static_assert(offsetof(QuiltShadeParameters, filterType) == 4, "fields follow one another");
static_assert(offsetof(QuiltShadeParameters, filterWidth) == 8, "fields follow one another");
static_assert(offsetof(QuiltShadeParameters, filterBlur) == 12, "fields follow one another");
static_assert(offsetof(QuiltShadeParameters, lerp) == 16, "fields follow one another");
