/*
 * Draws a progress bar that worker threads advance directly. advance() adds to an atomic counter
 * and redraws only when the tenth of a percent has grown and no other thread is drawing.
 * drawMutex_ serialises the drawing, and finish(), which the destructor also calls, draws the full
 * bar once and ends the line.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace quilt {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

bool isTerminal(FILE* out) { return out && isatty(fileno(out)) == 1; }

void formatProgressLine(char* buf, size_t size, const char* label, int64_t done, int64_t total,
                        int barWidth) {
  if (size == 0) return;
  // Out-of-range counts are clamped, and a total of 0 shows as complete. For 5 of 10 at width 30,
  // 15 cells are filled and the text says 50%.
  const int64_t shown = std::clamp<int64_t>(done, 0, std::max<int64_t>(total, 0));
  const double fraction = total > 0 ? double(shown) / double(total) : 1.0;
  // The upper limit matches bar[201], which leaves room for the terminating null.
  barWidth = std::clamp(barWidth, 0, 200);
  char bar[201];
  const int filled = int(fraction * barWidth);
  for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[barWidth] = '\0';
  std::snprintf(buf, size, "%s [%s] %3d%% (%lld/%lld)", label, bar, int(fraction * 100.0),
                static_cast<long long>(shown), static_cast<long long>(total));
}

ProgressBar::ProgressBar(const char* label, int64_t total, FILE* out)
    : ProgressBar(label, total, out, isTerminal(out)) {}

ProgressBar::ProgressBar(const char* label, int64_t total, FILE* out, bool enabled)
    : total_(total), out_(out), enabled_(enabled && out) {
  std::snprintf(label_, sizeof label_, "%s", label ? label : "");
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::advance(int64_t count) {
  const int64_t done = done_.fetch_add(count, std::memory_order_relaxed) + count;
  if (!enabled_ || finished_.load(std::memory_order_relaxed)) return;
  // Redraw only when the shown value moves by a tenth of a percent, and never
  // make a worker wait for the terminal.
  const int permille = total_ > 0 ? int(std::min<int64_t>(done, total_) * 1000 / total_) : 1000;
  if (permille <= drawnPermille_.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(drawMutex_, std::try_to_lock);
  // Checked again under the lock: finish() may have ended the line since the first check, and a
  // late draw would start another bar below it.
  if (!lock.owns_lock() || finished_.load(std::memory_order_relaxed)) return;
  drawnPermille_.store(permille, std::memory_order_relaxed);
  draw(done);
}

void ProgressBar::finish() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  // The exchange lets one call through, so the destructor adds nothing after an explicit finish().
  if (finished_.exchange(true)) return;
  if (!enabled_) return;
  draw(total_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

void ProgressBar::draw(int64_t done) {
  char line[256];
  formatProgressLine(line, sizeof line, label_, done, total_, kBarWidth);
  // Carriage return and erase-to-end-of-line keep the bar on one line.
  std::fprintf(out_, "\r%s\x1b[K", line);
  std::fflush(out_);
}

}  // namespace quilt
