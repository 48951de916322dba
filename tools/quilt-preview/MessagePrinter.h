// Prints what the host and the renderer say on the standard error, each line
// marked with where it came from. Runs of the same message are shown once
// with their count. On a terminal, a note that differs from the one before
// only in its numbers (a progress note) replaces it on the same line, unless
// a progress stage runs: lines then go above its bar.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <mayaHost/HostScene.h>

#include "ProgressReport.h"
#include "quilt/renderer/RendererStandIn.h"

namespace quilt {

class MessagePrinter {
 public:
  // Quiet: only errors and warnings are printed. With `progress`, which
  // reports on the same stream, lines go above its bar.
  MessagePrinter(FILE* out, bool terminal, bool quiet, ProgressReport* progress = nullptr);
  ~MessagePrinter();
  MessagePrinter(const MessagePrinter&) = delete;
  MessagePrinter& operator=(const MessagePrinter&) = delete;

  void host(const mayaHost::Message& message);
  void renderer(renderer::Channel channel, const std::string& text);
  // A line a library printed on the process's standard error while the
  // shader ran (see StandardErrorCapture.h).
  void standardError(const std::string& text);
  // The tool's own lines: notes (hidden when quiet), warnings and errors.
  void note(const std::string& text);
  void warning(const std::string& text);
  void error(const std::string& text);
  // Ends an open line and reports a pending repeat count; call before
  // anything else writes to the stream.
  void flush();
  FILE* stream() const { return out_; }

 private:
  void print(const char* source, const std::string& text, bool isNote);
  // Runs `body` with the stream to itself, told whether it writes under a
  // progress bar (and must end its lines).
  void write(const std::function<void(bool underBar)>& body);
  void endOpenLine();

  FILE* out_;
  bool terminal_;
  bool quiet_;
  ProgressReport* progress_;
  std::string last_;       // source and text of the last message shown
  int repeats_ = 0;        // times `last_` came again unshown
  std::string openShape_;  // the open line's note with its digits masked ("" if none)
};

}  // namespace quilt
