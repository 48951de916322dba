// Checks an OBJ file's text for what the OBJ reader would take silently
// and the tools must not: a polygon of fewer than 3 corners (the reader
// drops it, which renumbers every later polygon and parts them from their
// Ptex faces), and a vertex position that is not three finite numbers (the
// reader reads a word it cannot parse as 0, and "inf", "nan" or 1e999 as
// values no pattern or camera can use).
#pragma once

#include <string>
#include <string_view>

namespace quilt {

// Empty when the text passes, else "line N: what is wrong" for the first fault.
std::string objTextFault(const std::string& text);

// The same for one line without its line end: empty, or what is wrong.
std::string objLineFault(std::string_view line);

}  // namespace quilt
