// The renderer's message log: every message a shader sends, with its channel,
// in the order they arrive.
#pragma once

#include <cstdarg>
#include <mutex>
#include <vector>

#include "quilt/renderer/RendererStandIn.h"

namespace quilt::renderer {

class MessageLog {
 public:
  // Formats like the renderer's message functions (printf-style) and logs.
  void add(Channel channel, const char* format, va_list arguments);

  std::vector<LoggedMessage> all() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedMessage> messages_;
};

}  // namespace quilt::renderer
