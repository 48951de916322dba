/*
 * Formats printf-style messages to their full length and keeps them in one list under a mutex;
 * readers get a copy of it.
 */
#include "MessageLog.h"

#include <cstdio>
#include <string>

namespace quilt::renderer {

void MessageLog::add(Channel channel, const char* format, va_list arguments) {
  std::string text;
  if (format) {
    va_list measure;
    // Measuring uses up a va_list, so it runs on a copy and leaves the caller's list for the
    // second pass.
    va_copy(measure, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
      // One more for the terminating null that vsnprintf writes; the resize below drops it.
      text.resize(static_cast<size_t>(length) + 1);
      std::vsnprintf(text.data(), text.size(), format, arguments);
      text.resize(static_cast<size_t>(length));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(LoggedMessage{channel, std::move(text)});
}

std::vector<LoggedMessage> MessageLog::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void MessageLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

}  // namespace quilt::renderer
