/*
 * Both parsers write `value` only on success, so a refused argument leaves the caller's number
 * alone.
 */
#include "NumberArgument.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quilt {

bool parseIntArgument(const char* text, int lowest, int highest, int& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // Overflow shows in errno, which a successful call does not clear.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < lowest || parsed > highest) return false;
  value = int(parsed);
  return true;
}

bool parseFloatArgument(const char* text, float lowest, float highest, float& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text, &end);
  // NaN passes both range comparisons, so it needs the finite test.
  if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < lowest || parsed > highest)
    return false;
  value = parsed;
  return true;
}

}  // namespace quilt
