// Bounded formatting of command texts into a fixed 512-byte buffer.
#pragma once

#include <cstddef>

namespace quilt {

constexpr std::size_t kCommandBufferSize = 512;
constexpr std::size_t kProgressBufferSize = 256;

// Formats into `buffer` (kCommandBufferSize bytes). Returns false when the
// text did not fit or could not be formatted: a cut-off command could name a
// different node, so callers must not run it.
bool formatCommand(char (&buffer)[kCommandBufferSize], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace quilt
