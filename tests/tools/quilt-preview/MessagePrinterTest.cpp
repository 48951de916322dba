// The host's and the renderer's messages as quilt-preview prints them.
#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "MessagePrinter.h"

namespace quilt {
namespace {

using mayaHost::Message;
using mayaHost::MessageKind;
using renderer::Channel;

// Captures what a printer writes.
class Printed : public ::testing::Test {
 protected:
  // Call this once the printer is destroyed, since its destructor still writes: a pending repeat
  // count, or the end of an open line. The character is held in an int so that EOF stays distinct
  // from a byte of 255.
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string all;
    for (int c; (c = std::fgetc(file_)) != EOF;) all += char(c);
    return all;
  }
  // Reads through the descriptor at offset 0, which leaves the file position alone while another
  // thread writes. It sees only what has been flushed, at most 4096 bytes, and gives an empty
  // string on failure.
  std::string writtenSoFar() const {
    char buffer[4096];
    const ssize_t got = pread(fileno(file_), buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, size_t(got)) : std::string();
  }
  void TearDown() override { std::fclose(file_); }
  // Each test has its own fixture object and so its own empty file, which the system removes when
  // it is closed.
  FILE* file_ = std::tmpfile();
};

TEST_F(Printed, eachLineNamesItsSourceAndLosesTrailingNewlines) {
  {
    // The flags say whether the output is a terminal and whether to be quiet. The inner block ends
    // the printer's life before the text is read.
    MessagePrinter printer(file_, false, false);
    printer.host({MessageKind::info, "Laying out: cubeShape"});
    printer.host({MessageKind::warning, "70000 polygons"});
    printer.host({MessageKind::error, "Error cutting Edges"});
    printer.host({MessageKind::commandError, "(quiltTiler) refused"});
    // The space before the newline is dropped as well.
    printer.renderer(Channel::info, "quiltShade :: Opening a.ptx \n");
    printer.renderer(Channel::error, "Error no file\n");
    printer.renderer(Channel::fatal, "PTEX ERROR: no file\n");
    printer.warning("odd");
  }
  EXPECT_EQ(text(),
            "host: Laying out: cubeShape\n"
            "host warning: 70000 polygons\n"
            "host error: Error cutting Edges\n"
            "host error: (quiltTiler) refused\n"
            "renderer: quiltShade :: Opening a.ptx\n"
            "renderer error: Error no file\n"
            "renderer fatal: PTEX ERROR: no file\n"
            "quilt-preview: warning: odd\n");
}

TEST_F(Printed, laterLinesOfAMessageAreIndentedUnderItsFirst) {
  {
    MessagePrinter printer(file_, false, false);
    printer.renderer(Channel::fatal, "PTEX ERROR: Can't open a.ptx\nNo such file\n");
  }
  EXPECT_EQ(text(), "renderer fatal: PTEX ERROR: Can't open a.ptx\n  No such file\n");
}

TEST_F(Printed, aRunOfTheSameMessageIsShownOnceWithItsCount) {
  {
    MessagePrinter printer(file_, false, false);
    // The first of the four is printed and the other three are only counted, until a different
    // message ends the run.
    for (int i = 0; i < 4; ++i) printer.renderer(Channel::error, "Error gone\n");
    printer.renderer(Channel::error, "Error other\n");
    // The same text as before, but another message came between, so it is printed again and its
    // count starts anew.
    printer.renderer(Channel::error, "Error gone\n");
    printer.renderer(Channel::error, "Error gone\n");
  }
  EXPECT_EQ(text(),
            "renderer error: Error gone\n"
            "  (the same 3 more times)\n"
            "renderer error: Error other\n"
            "renderer error: Error gone\n"
            "  (the same 1 more time)\n");
}

TEST_F(Printed, quietKeepsOnlyErrorsAndWarnings) {
  {
    MessagePrinter printer(file_, false, true);
    printer.host({MessageKind::info, "Done 1 of 4 faces."});
    printer.renderer(Channel::info, "quiltShade :: Opening a.ptx\n");
    // A note is dropped like the information messages, while the warning below still gets through.
    printer.note("summary");
    printer.host({MessageKind::error, "Only Polys!"});
    printer.warning("odd");
  }
  EXPECT_EQ(text(), "host error: Only Polys!\nquilt-preview: warning: odd\n");
}

TEST_F(Printed, onATerminalProgressNotesShareOneLine) {
  {
    MessagePrinter printer(file_, true, false);
    printer.host({MessageKind::info, "Done 1 of 40 faces."});
    // The line is left open after each progress note. The next one returns to its start with \r,
    // and \x1b[K clears what a longer text would leave behind.
    printer.host({MessageKind::info, "Done 11 of 40 faces."});
    printer.host({MessageKind::info, "Done 21 of 40 faces."});
    // An error may not join the open line, so a newline closes that first. The note after it
    // starts a new line, without \r.
    printer.host({MessageKind::error, "Error deleting history"});
    printer.host({MessageKind::info, "Done 31 of 40 faces."});
  }
  EXPECT_EQ(text(),
            "host: Done 1 of 40 faces."
            "\rhost: Done 11 of 40 faces.\x1b[K"
            "\rhost: Done 21 of 40 faces.\x1b[K\n"
            "host error: Error deleting history\n"
            "host: Done 31 of 40 faces.\n");
}

TEST_F(Printed, onATerminalDuringAProgressStageEveryNoteHasItsLineAboveTheBar) {
  {
    // Declared before the printer, which holds a pointer to it, so that it is destroyed after the
    // printer.
    ProgressReport progress(file_, "quilt-preview", true);
    MessagePrinter printer(file_, true, false, &progress);
    progress.stage("laying out", 40);
    // Before the bar is drawn too: it would be drawn over an open line.
    printer.host({MessageKind::info, "Laying out: meshShape"});
    // Gives the bar something to show. The wait below is limited to 200 steps of 10 ms, about two
    // seconds, so a bar that never appears fails the checks and does not hang the test.
    progress.advance(10);
    // Until the bar is drawn: read beside the stream, which the bar's thread writes to.
    for (int i = 0; i < 200 && writtenSoFar().find("\rlaying out [") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    printer.host({MessageKind::info, "Done 1 of 40 faces."});
    printer.host({MessageKind::info, "Done 11 of 40 faces."});
  }
  const std::string all = text();
  EXPECT_NE(all.find("host: Laying out: meshShape\n"), std::string::npos) << all;
  // The bar is wiped, the note gets a full line, and the bar is drawn again below it, so these
  // notes do not overwrite each other.
  for (const char* line : {"\r\x1b[Khost: Done 1 of 40 faces.\n\rlaying out [",
                           "\r\x1b[Khost: Done 11 of 40 faces.\n\rlaying out ["})
    EXPECT_NE(all.find(line), std::string::npos) << all;
}

TEST_F(Printed, offATerminalEveryProgressNoteHasItsLine) {
  {
    MessagePrinter printer(file_, false, false);
    printer.host({MessageKind::info, "Done 1 of 40 faces."});
    printer.host({MessageKind::info, "Done 11 of 40 faces."});
  }
  EXPECT_EQ(text(), "host: Done 1 of 40 faces.\nhost: Done 11 of 40 faces.\n");
}

}  // namespace
}  // namespace quilt
