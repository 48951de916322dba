// The command line of quilt-bake.
#pragma once

#include <string>

#include "BakePtex.h"
#include "CommandLine.h"

namespace quilt {

struct BakeCommandLine {
  std::string meshPath;
  std::string outputPath;  // "-": standard output
  std::string imagePath;   // empty: a procedural pattern
  BakeOptions options;
  bool quiet = false;
};

// run: `line` holds what to bake. done: --help or --version was printed.
// bad: `problem` says what is wrong with the command line.
CommandLine::Outcome parseBakeCommandLine(int argc, const char* const* argv, BakeCommandLine& line,
                                          std::string& problem);

}  // namespace quilt
