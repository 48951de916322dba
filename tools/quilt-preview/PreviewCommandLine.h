// The command line of quilt-preview.
#pragma once

#include <string>

#include "CommandLine.h"

namespace quilt {

struct PreviewCommandLine {
  std::string meshPath;  // empty: the mesh the texture carries in its meta data
  std::string ptexPath;
  std::string outputPath = "quilt-preview.png";  // "-": standard output
  std::string uvOutputPath;                      // empty: no UV buffer; "-": standard output

  // The picture.
  int width = 800;
  int height = 600;
  int samplesPerSide = 2;  // samplesPerSide x samplesPerSide samples a pixel
  bool lighting = true;
  int threads = 0;  // 0: one per CPU the process may use

  // The shader instance's filter settings.
  int filterType = 2;  // box
  float filterWidth = 0.1f;
  float filterBlur = 0.0f;
  bool lerp = false;

  // Where the deliverables are; empty: the environment, then the defaults.
  std::string pluginPath;
  std::string shaderLibraryPath;
  std::string declarationPath;

  bool quiet = false;
  bool verbose = false;  // also the host's per-face progress lines
};

// The Ptex library's name of a filter type number, or null outside 0 to 7.
const char* filterTypeName(int filterType);

// run: `line` holds what to render. done: --help or --version was printed.
// bad: `problem` says what is wrong with the command line.
CommandLine::Outcome parsePreviewCommandLine(int argc, const char* const* argv,
                                             PreviewCommandLine& line, std::string& problem);

}  // namespace quilt
