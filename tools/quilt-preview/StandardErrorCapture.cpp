/*
 * Redirects file descriptor 2 itself, so writes that bypass stdio are caught too. saved_ keeps the
 * way back, and a null scratch_ means no capture is running, which makes a second finish()
 * harmless.
 */
#include "StandardErrorCapture.h"

#include <unistd.h>

namespace quilt {

FILE* ownMessageStream() {
  const int copy = dup(STDERR_FILENO);
  FILE* stream = copy >= 0 ? fdopen(copy, "w") : nullptr;
  if (!stream) {
    if (copy >= 0) close(copy);
    return stderr;
  }
  setvbuf(stream, nullptr, _IOLBF, 0);
  return stream;
}

StandardErrorCapture::StandardErrorCapture() {
  // Text buffered earlier must reach the old destination before the switch.
  std::fflush(stderr);
  scratch_ = std::tmpfile();
  if (scratch_) saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(fileno(scratch_), STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    if (scratch_) std::fclose(scratch_);
    saved_ = -1;
    scratch_ = nullptr;
  }
}

StandardErrorCapture::~StandardErrorCapture() { finish(); }

std::string StandardErrorCapture::finish() {
  if (!scratch_) return "";
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  std::string text;
  // Descriptor 2 shared this file's offset, which now stands after the captured text.
  std::rewind(scratch_);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, scratch_)) > 0;) text.append(buffer, n);
  std::fclose(scratch_);
  scratch_ = nullptr;
  return text;
}

}  // namespace quilt
