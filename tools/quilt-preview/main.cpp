// quilt-preview: renders an OBJ mesh with a Ptex texture through the layout
// plug-in and the shader library, each loaded by its stand-in host.
#include <cstdio>
#include <exception>
#include <new>

#include "Preview.h"
#include "PreviewCommandLine.h"

int main(int argc, char** argv) {
  quilt::PreviewCommandLine line;
  const std::string usageError = quilt::parsePreviewCommandLine(argc, argv, line);
  if (line.help) {
    std::fputs(quilt::previewUsageText(), stdout);
    return 0;
  }
  if (!usageError.empty()) {
    std::fprintf(stderr, "quilt-preview: %s\n(quilt-preview --help lists the options)\n", usageError.c_str());
    return 2;
  }
  try {
    return quilt::runPreview(line);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "quilt-preview: out of memory (try a smaller --size or fewer --samples)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quilt-preview: %s\n", e.what());
  }
  return 1;
}
