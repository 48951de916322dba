/*
 * Reports the stages and steps of a run, as a bar redrawn in place on a terminal or as plain lines
 * elsewhere. Starting a stage or step finishes the one before it; advance() then just adds to an
 * atomic counter, and a ticker thread, started when reporting is enabled, prints when a report is
 * due. mutex_ guards the label, total, times and flags that the ticker shares with callers.
 */
#include "ProgressReport.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace quilt {

namespace {

constexpr int kBarWidth = 30;
// A terminal's bar moves at least this often, so its time left keeps counting.
constexpr auto kTerminalInterval = std::chrono::milliseconds(250);

double secondsBetween(ProgressReport::Clock::time_point from,
                      ProgressReport::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool isTerminal(FILE* out) { return out && isatty(fileno(out)) == 1; }

void formatProgressLine(char* buf, size_t size, const char* label, int64_t done, int64_t total,
                        int barWidth) {
  if (size == 0) return;
  const int64_t shown = std::clamp<int64_t>(done, 0, std::max<int64_t>(total, 0));
  // A total of 0 counts as complete, which also avoids dividing by zero.
  const double fraction = total > 0 ? double(shown) / double(total) : 1.0;
  barWidth = std::clamp(barWidth, 0, 200);
  char bar[201];
  const int filled = int(fraction * barWidth);
  for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[barWidth] = '\0';
  std::snprintf(buf, size, "%s [%s] %3d%% (%lld/%lld)", label, bar, int(fraction * 100.0),
                static_cast<long long>(shown), static_cast<long long>(total));
}

std::string formatDuration(double seconds) {
  char text[64];
  // Rounded before the unit is chosen, so 59.6 gives "1 min 0 s" and not "60 s"; 3725 gives "1 h
  // 02 min".
  const long long whole = std::llround(std::max(0.0, seconds));
  if (whole < 60)
    std::snprintf(text, sizeof text, "%lld s", whole);
  else if (whole < 3600)
    std::snprintf(text, sizeof text, "%lld min %lld s", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min", whole / 3600, whole / 60 % 60);
  return text;
}

ProgressReport::ProgressReport(FILE* out, std::string program, bool terminal, bool enabled,
                               Clock::duration plainInterval)
    : out_(out),
      program_(std::move(program)),
      terminal_(terminal),
      enabled_(enabled && out),
      interval_(plainInterval),
      reported_(Clock::now()) {
  // Started in the body, when all members are constructed, because tick() uses them at once.
  if (enabled_) ticker_ = std::thread([this] { tick(); });
}

ProgressReport::~ProgressReport() {
  // Finishing first lets a bar on show be completed before the ticker stops. The flag is then set
  // under mutex_, so the ticker cannot miss it between its check and its wait.
  finish();
  if (ticker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    ticker_.join();
  }
}

void ProgressReport::stage(const std::string& label, int64_t total) {
  // Called before locking, because finish() takes mutex_ itself.
  finish();
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = label;
  total_ = std::max<int64_t>(total, 0);
  done_.store(0, std::memory_order_relaxed);
  begin();
}

void ProgressReport::step(const std::string& label) {
  finish();
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = label;
  // A negative total marks work of unknown size, for which line() gives the elapsed time alone.
  // stage() clamps its total to 0 or more, so the two cannot be confused.
  total_ = -1;
  done_.store(0, std::memory_order_relaxed);
  begin();
}

// Expects mutex_ to be held, as stage() and step() do.
void ProgressReport::begin() {
  started_ = Clock::now();
  // A bar is drawn anew for each stage; plain lines keep their pace across
  // stages, so that a run of short stages is not silent either.
  if (terminal_) reported_ = started_;
  active_ = true;
  shown_ = false;
}

// Takes no lock and prints nothing, so workers do not wait for the output; the ticker picks up the
// new count.
void ProgressReport::advance(int64_t count) { done_.fetch_add(count, std::memory_order_relaxed); }

void ProgressReport::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return;
  // A bar that was drawn is drawn full and its line ended; work too quick
  // to be shown stays silent.
  if (enabled_ && terminal_ && shown_) report(true);
  active_ = false;
}

void ProgressReport::lineAbove(const std::function<void(bool underBar)>& print) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool underBar = enabled_ && terminal_ && active_;
  const bool barOnShow = underBar && shown_;
  if (barOnShow) std::fputs("\r\x1b[K", out_);
  // Runs with mutex_ held, which keeps the ticker from drawing in between. The callback must
  // therefore not call stage(), step(), finish() or lineAbove() on this object.
  print(underBar);
  if (barOnShow)
    report(false);
  else if (out_)
    std::fflush(out_);
  // What was printed breaks the silence as a plain line would.
  if (!terminal_) reported_ = Clock::now();
}

void ProgressReport::tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Waking early is harmless, since the time since the last report is checked below. Long plain
    // intervals are polled every 250 ms, so a report comes soon after it falls due.
    wake_.wait_for(lock, terminal_ ? kTerminalInterval
                                   : std::min<Clock::duration>(interval_, kTerminalInterval));
    if (stopping_ || !active_) continue;
    const Clock::duration due = terminal_ ? kTerminalInterval : interval_;
    if (Clock::now() - reported_ >= due) report(false);
  }
}

std::string ProgressReport::line(Clock::time_point now) const {
  const double elapsed = secondsBetween(started_, now);
  char text[512];
  if (total_ < 0) {
    std::snprintf(text, sizeof text, "%s (%s)", label_.c_str(), formatDuration(elapsed).c_str());
    return text;
  }
  const int64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
  std::string left;
  // Assumes the pace so far holds: 30 of 120 done in 10 s gives 10 * 90 / 30 = 30 s left. Nothing
  // is estimated in the first second, or before any item is done.
  if (done > 0 && done < total_ && elapsed >= 1.0)
    left = ", " + formatDuration(elapsed * double(total_ - done) / double(done)) + " left";
  if (terminal_) {
    formatProgressLine(text, sizeof text, label_.c_str(), done, total_, kBarWidth);
  } else {
    const int percent = total_ > 0 ? int(done * 100 / total_) : 100;
    std::snprintf(text, sizeof text, "%s: %d%% (%lld/%lld)", label_.c_str(), percent,
                  static_cast<long long>(done), static_cast<long long>(total_));
  }
  return text + left;
}

// Called with mutex_ held. Setting reported_ restarts the interval, and shown_ tells finish() and
// lineAbove() that a bar is on the terminal.
void ProgressReport::report(bool final) {
  const Clock::time_point now = Clock::now();
  reported_ = now;
  shown_ = true;
  if (terminal_) {
    // Makes the last bar full even when fewer items were counted; a step has no total to fill.
    if (final && total_ >= 0) done_.store(total_, std::memory_order_relaxed);
    std::fprintf(out_, "\r%s\x1b[K%s", line(now).c_str(), final ? "\n" : "");
  } else {
    std::fprintf(out_, "%s: %s\n", program_.c_str(), line(now).c_str());
  }
  std::fflush(out_);
}

}  // namespace quilt
