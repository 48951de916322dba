// How a texel value becomes an 8-bit picture value, for every data type:
// integer data normalised as stored (uint8 / 255, uint16 / 65535), half and
// float as they are; then LOW maps to 0 and HIGH to 255, linearly, values
// beyond them clamped, no gamma. NaN shows as 0.
#pragma once

#include <cstdint>

namespace quilt {

struct ToneMap {
  float low = 0.0f;
  float high = 1.0f;
};

uint8_t toneMapped(float value, const ToneMap& map);

// "LOW:HIGH" with LOW < HIGH; false when the text is not that.
bool parseToneMap(const char* text, ToneMap& map);

}  // namespace quilt
