// What the libraries print on the process's standard error while the
// shader runs: the Ptex library reports a file it cannot read there, not to
// the shader, whose samples then fail with no reason of their own. While a
// capture runs, file descriptor 2 goes to a scratch file; the preview's own
// messages go to a stream of their own (ownMessageStream) and are not caught.
#pragma once

#include <cstdio>
#include <string>

namespace quilt {

// A stream on a copy of the standard error's descriptor, which a capture
// leaves alone; the standard error itself when no copy can be made.
FILE* ownMessageStream();

class StandardErrorCapture {
 public:
  // Starts capturing; when that cannot be done, the standard error stays as
  // it is and finish() returns "".
  StandardErrorCapture();
  ~StandardErrorCapture();
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Puts the standard error back and returns what was written to it.
  std::string finish();

 private:
  int saved_ = -1;
  FILE* scratch_ = nullptr;
};

}  // namespace quilt
