// quilt-preview from its command line to its exit status.
#pragma once

#include "PreviewCommandLine.h"

namespace quilt {

// Renders the picture the command line asks for. Returns the exit status:
// 0 on success, 1 on failure (after printing why).
int runPreview(const PreviewCommandLine& line);

}  // namespace quilt
