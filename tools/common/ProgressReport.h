// How a tool shows long work. On a terminal: a bar with percent and time
// left, drawn once a stage has run a quarter of a second and then redrawn
// four times a second. Elsewhere (a pipe, a log, CI): one plain line on the
// stage at hand whenever the tool has printed nothing for a few seconds.
// Steps that have no count, such as writing the file once the bar is full,
// show their name and the time so far the same way, so a run is never silent
// for more than a few seconds, and quick work prints nothing. Any number of
// threads may advance a stage.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quilt {

// Whether the stream is a terminal, where a bar is drawn.
bool isTerminal(FILE* out);

// Formats "label [#####.....]  50% (5/10)" into buf, bounded by size.
void formatProgressLine(char* buf, size_t size, const char* label, int64_t done, int64_t total,
                        int barWidth);

class ProgressReport {
 public:
  using Clock = std::chrono::steady_clock;

  // Reports on `out` as "PROGRAM: ..." lines, or as a bar when `terminal`.
  // Disabled, it prints nothing at all.
  ProgressReport(FILE* out, std::string program, bool terminal, bool enabled = true,
                 Clock::duration plainInterval = std::chrono::seconds(5));
  // Ends the current stage.
  ~ProgressReport();
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  // Starts a stage of `total` units (ending the one before).
  void stage(const std::string& label, int64_t total);
  void advance(int64_t count = 1);
  // Starts a stage without a count.
  void step(const std::string& label);
  // Ends the current stage: the bar is drawn full and its line ended.
  void finish();
  // Runs `print`, which writes lines to the report's stream, with a bar that
  // is on show taken off its line first and drawn again below. `print` is
  // told whether a bar is on show or may be drawn (a stage runs on a
  // terminal), and must then end every line it writes. It must not call the
  // report.
  void lineAbove(const std::function<void(bool underBar)>& print);

 private:
  void begin();  // holds mutex_
  void tick();
  void report(bool final);  // holds mutex_
  std::string line(Clock::time_point now) const;

  FILE* out_;
  std::string program_;
  bool terminal_;
  bool enabled_;
  Clock::duration interval_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool active_ = false;  // a stage is running
  bool shown_ = false;   // the current stage has been reported
  std::string label_;
  int64_t total_ = -1;  // -1: a step without a count
  std::atomic<int64_t> done_{0};
  Clock::time_point started_;
  Clock::time_point reported_;
  std::thread ticker_;
};

// "12 s", "3 min 5 s", "1 h 02 min": for the time left and the time so far.
std::string formatDuration(double seconds);

}  // namespace quilt
