/*
 * Turns messages from several sources into labelled lines on one stream, folding repeats and
 * overwriting progress notes. The public methods choose a label and say whether the message is a
 * note; print() then drops, counts or writes it. A repeat prints nothing at once: its count stays
 * pending until a different message, flush() or the destructor writes it out through
 * endOpenLine().
 */
#include "MessagePrinter.h"

#include <cctype>

namespace quilt {

namespace {

// Without trailing white space, and with later lines of a message of several
// indented under its first.
std::string tidied(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i)
    out += text[i] == '\n' ? std::string("\n  ") : std::string(1, text[i]);
  return out;
}

// The text with every run of digits as one '#': "Done 12 of 400 faces." and
// "Done 16 of 400 faces." have the same shape.
std::string shapeOf(const std::string& text) {
  std::string shape;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
    if (!digit)
      shape += text[i];
    else if (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1])))
      shape += '#';
  }
  return shape;
}

}  // namespace

MessagePrinter::MessagePrinter(FILE* out, bool terminal, bool quiet, ProgressReport* progress)
    : out_(out), terminal_(terminal), quiet_(quiet), progress_(progress) {}

// This can still write through the progress report, which must therefore outlive the printer.
MessagePrinter::~MessagePrinter() { flush(); }

void MessagePrinter::host(const mayaHost::Message& message) {
  const bool isNote =
      message.kind == mayaHost::MessageKind::info || message.kind == mayaHost::MessageKind::echo;
  const bool isWarning = message.kind == mayaHost::MessageKind::warning;
  print(isNote ? "host" : isWarning ? "host warning" : "host error", message.text, isNote);
}

void MessagePrinter::renderer(renderer::Channel channel, const std::string& text) {
  switch (channel) {
    case renderer::Channel::info:
      print("renderer", text, true);
      break;
    case renderer::Channel::error:
      print("renderer error", text, false);
      break;
    case renderer::Channel::fatal:
      print("renderer fatal", text, false);
      break;
  }
}

void MessagePrinter::standardError(const std::string& text) {
  print("standard error", text, false);
}

void MessagePrinter::note(const std::string& text) { print("quilt-preview", text, true); }

void MessagePrinter::warning(const std::string& text) {
  print("quilt-preview: warning", text, false);
}

void MessagePrinter::error(const std::string& text) { print("quilt-preview", text, false); }

void MessagePrinter::write(const std::function<void(bool underBar)>& body) {
  if (progress_)
    progress_->lineAbove(body);
  else
    body(false);
}

void MessagePrinter::print(const char* source, const std::string& rawText, bool isNote) {
  if (isNote && quiet_) return;
  const std::string text = tidied(rawText);
  const std::string line = std::string(source) + ": " + text;
  // Compared after tidying and with the label, so trailing white space does not hide a repeat, but
  // the same text from another source is a new message.
  if (line == last_) {
    ++repeats_;
    return;
  }
  write([&](bool underBar) {
    // An empty shape means the line is closed at once, as it must be for warnings, errors, output
    // that is not a terminal and lines above a bar.
    const std::string shape = terminal_ && isNote && !underBar ? shapeOf(line) : std::string();
    // "host: Done 12 of 400 faces." and the same note with 16 share the shape "host: Done # of #
    // faces.", so the second overwrites the first; the escape sequence erases what a longer old
    // line leaves behind. A pending repeat count rules this out, as it has to be printed first.
    if (repeats_ == 0 && !shape.empty() && shape == openShape_) {
      std::fprintf(out_, "\r%s\x1b[K", line.c_str());  // a progress note: same line
    } else {
      endOpenLine();
      std::fputs(line.c_str(), out_);
      if (shape.empty()) std::fputc('\n', out_);
      openShape_ = shape;
    }
    std::fflush(out_);
  });
  last_ = line;
}

void MessagePrinter::flush() {
  if (!openShape_.empty() || repeats_ > 0) write([this](bool) { endOpenLine(); });
  // Forgotten so that the same message is printed in full after a flush, not counted against a
  // line that other output may now separate it from.
  last_.clear();
}

void MessagePrinter::endOpenLine() {
  // The open line is ended before the count, which then gets a line of its own below the message
  // it refers to.
  if (!openShape_.empty()) std::fputc('\n', out_);
  openShape_.clear();
  if (repeats_ > 0) {
    std::fprintf(out_, "  (the same %d more time%s)\n", repeats_, repeats_ == 1 ? "" : "s");
    repeats_ = 0;
  }
  std::fflush(out_);
}

}  // namespace quilt
