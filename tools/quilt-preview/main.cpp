// quilt-preview: renders a mesh with a Ptex texture through the layout
// plug-in and the shader library, each loaded by its stand-in host.
#include <cstdio>
#include <exception>
#include <new>

#include "Preview.h"
#include "PreviewCommandLine.h"

int main(int argc, char** argv) {
  quilt::PreviewCommandLine line;
  std::string problem;
  switch (quilt::parsePreviewCommandLine(argc, argv, line, problem)) {
    case quilt::CommandLine::Outcome::done:
      return 0;
    case quilt::CommandLine::Outcome::bad:
      quilt::printCommandLineProblem("quilt-preview", problem);
      return 2;
    case quilt::CommandLine::Outcome::run:
      break;
  }
  try {
    return quilt::runPreview(line);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "quilt-preview: out of memory (try a smaller --size or fewer --samples)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quilt-preview: %s\n", e.what());
  }
  return 1;
}
