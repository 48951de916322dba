// The command line of quilt-bake.
#pragma once

#include <string>

#include "BakePtex.h"

namespace quilt {

struct BakeCommandLine {
  std::string meshPath;
  std::string outputPath;
  std::string imagePath;  // empty: a procedural pattern
  BakeOptions options;
  bool quiet = false;
  bool help = false;
};

const char* bakeUsageText();

// Empty on success, else what is wrong with the command line.
std::string parseBakeCommandLine(int argc, const char* const* argv, BakeCommandLine& line);

}  // namespace quilt
