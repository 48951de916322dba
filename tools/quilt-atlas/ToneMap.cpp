/*
 * Maps a texel value to an 8-bit level over a linear range, and reads that range from text,
 * changing the caller's map only on success.
 */
#include "ToneMap.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quilt {

uint8_t toneMapped(float value, const ToneMap& map) {
  if (std::isnan(value)) return 0;
  const float scaled = (value - map.low) / (map.high - map.low);
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 1.0f) return 255;
  // Rounds to nearest, halves up: 0.5 gives 127.5 and so 128.
  return uint8_t(std::lround(scaled * 255.0f));
}

bool parseToneMap(const char* text, ToneMap& map) {
  char* rest = nullptr;
  errno = 0;
  const float low = std::strtof(text, &rest);
  if (rest == text || *rest != ':' || errno != 0) return false;
  const char* highText = rest + 1;
  const float high = std::strtof(highText, &rest);
  if (rest == highText || *rest != '\0' || errno != 0) return false;
  if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return false;
  map = {low, high};
  return true;
}

}  // namespace quilt
