// A one-line progress bar for the tools, drawn on a terminal only: when the
// stream is not a terminal (a pipe, a log file, CI) nothing is printed.
// Any number of threads may advance it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace quilt {

// Whether the stream is a terminal, where a progress bar is drawn.
bool isTerminal(FILE* out);

// Formats "label [#####.....]  50% (5/10)" into buf, bounded by size.
void formatProgressLine(char* buf, size_t size, const char* label, int64_t done, int64_t total,
                        int barWidth);

class ProgressBar {
 public:
  // Draws on `out` when it is a terminal.
  ProgressBar(const char* label, int64_t total, FILE* out = stderr);
  // Draws on `out` exactly when `enabled`.
  ProgressBar(const char* label, int64_t total, FILE* out, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance(int64_t count = 1);
  // Draws the full bar and ends the line; later calls do nothing.
  void finish();
  bool enabled() const { return enabled_; }

 private:
  void draw(int64_t done);

  char label_[64];
  int64_t total_;
  FILE* out_;
  bool enabled_;
  std::atomic<int64_t> done_{0};
  std::atomic<int> drawnPermille_{-1};
  std::atomic<bool> finished_{false};
  std::mutex drawMutex_;
};

}  // namespace quilt
