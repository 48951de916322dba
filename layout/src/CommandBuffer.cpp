/*
 * Formats a command with vsnprintf, whose would-be length reveals truncation: 511 characters fit,
 * 512 do not, since the null needs a byte.
 */
#include "CommandBuffer.h"

#include <cstdarg>
#include <cstdio>

namespace quilt {

bool formatCommand(char (&buffer)[kCommandBufferSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return written >= 0 && static_cast<std::size_t>(written) < sizeof buffer;
}

}  // namespace quilt
