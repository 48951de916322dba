// quilt-preview from its command line to its exit status.
#pragma once

#include "PreviewCommandLine.h"

namespace quilt {

// Renders the picture the command line asks for. Returns the exit status
// (see PreviewReport.h): 0 on success; 1 on failure (after printing why); 2
// when an output names an input file, both outputs name one file, a picture
// would go onto a terminal, or the texture alone is given and carries no
// mesh; 3 when the picture was written but samples could not be shaded or
// the texture could not be read in full (after saying what, and the first
// error).
int runPreview(const PreviewCommandLine& line);

}  // namespace quilt
