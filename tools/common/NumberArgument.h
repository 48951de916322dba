// Strict parsing of numeric command-line values: the whole text must be a
// number in range, so "12x" or "" is an error rather than a silent 12 or 0.
#pragma once

namespace quilt {

bool parseIntArgument(const char* text, int lowest, int highest, int& value);
bool parseFloatArgument(const char* text, float lowest, float highest, float& value);

}  // namespace quilt
