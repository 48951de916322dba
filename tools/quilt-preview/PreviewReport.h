// What quilt-preview says, and how far it has got, on its message stream:
// the host's and the renderer's messages and its own go above the progress
// bar of the part of the work at hand. Also its exit statuses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "MessagePrinter.h"
#include "ProgressReport.h"

namespace quilt {

constexpr int kPreviewFailed = 1;
constexpr int kPreviewBadCommandLine = 2;
// The picture was written, but some samples could not be shaded or the
// texture could not be read in full.
constexpr int kPreviewShadingFailed = 3;

class PreviewReport {
 public:
  PreviewReport(FILE* out, bool quiet)
      : progress(out, "quilt-preview", isTerminal(out), !quiet),
        printer(out, isTerminal(out), quiet, &progress) {}

  // Ends the progress and says why the preview stops; returns `status`.
  int fail(const std::string& message, int status = kPreviewFailed) {
    progress.finish();
    printer.error(message);
    return status;
  }
  // A part of the work with `total` units, or without a count (-1).
  void begin(const std::string& label, int64_t total = -1) {
    printer.flush();
    if (total < 0)
      progress.step(label);
    else
      progress.stage(label, total);
  }

  ProgressReport progress;
  MessagePrinter printer;
};

}  // namespace quilt
