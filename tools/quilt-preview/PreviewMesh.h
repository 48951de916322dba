// The mesh of a preview: read from the OBJ, or from the texture's meta data
// when no OBJ is given; laid out by the layout plug-in inside the host; and
// exported as the renderer sees it.
#pragma once

#include <string>

#include "ExportedTriangles.h"
#include "PreviewCommandLine.h"
#include "PreviewReport.h"

namespace quilt {

// 0, or the exit status after saying why there is no mesh to render.
// Without --verbose the layout's per-face progress lines ("Done i of n
// faces.") move the progress instead of being shown.
int layOutPreviewMesh(const PreviewCommandLine& line, const std::string& pluginPath,
                      PreviewReport& report, ExportedTriangles& exported, int& polygonCount);

}  // namespace quilt
