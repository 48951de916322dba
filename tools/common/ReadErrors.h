#pragma once

#include <Ptexture.h>

#include <mutex>
#include <string>

namespace quilt {

// Keeps the first error the library reports while reading a file it already
// opened (damaged level data, cut meta data), so the tool can fail instead of
// printing the zeros the library substitutes.
class ReadErrors : public PtexErrorHandler {
 public:
  void reportError(const char* error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (first_.empty() && error) first_ = error;
  }

  bool any() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !first_.empty();
  }

  std::string first() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_;
  }

 private:
  std::mutex mutex_;
  std::string first_;
};

// Library messages may span lines (several read errors, or "Can't open ... \n
// <reason>"); the tool reports them on one line, parts joined with "; ".
inline std::string oneLine(const std::string& message) {
  std::string line;
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find_first_of("\r\n", start);
    if (end == std::string::npos) end = message.size();
    if (end > start) {
      if (!line.empty()) line += "; ";
      line.append(message, start, end - start);
    }
    start = end + 1;
  }
  return line;
}

}  // namespace quilt
