// Numbers of an OBJ file's coordinates, read as the general OBJ reader
// (tinyobjloader) reads them: its digits are summed in double precision and
// its decimal exponent applied as 5^e * 2^e, which is not always correctly
// rounded. The parallel reader uses the same arithmetic so that a file gives
// the same floats whichever of the two readers takes it.
#pragma once

namespace quilt {

// Reads [begin, end) as [+-] (digits [. digits] | . digits) [(e|E) [+-] digits].
// False when the word is anything else (the general reader would take a
// prefix of it, or 0), and value is then unchanged.
bool parseObjCoordinate(const char* begin, const char* end, float& value);

}  // namespace quilt
