/*
 * Reads a mesh from an OBJ file or from a texture's meta data, has the plug-in lay it out in the
 * host, and exports the result as triangles. Both sources fill the same ObjMesh, so everything
 * after reading is shared. Messages and progress go through the caller's PreviewReport, and a
 * failure is reported there before its non-zero status is returned.
 */
#include "PreviewMesh.h"

#include <cstdio>

#include <Ptexture.h>

#include "BackgroundRelease.h"
#include "HostLayout.h"
#include "MeshMetaData.h"
#include "ObjMesh.h"
#include "ReadErrors.h"

namespace quilt {

namespace {

// Counts over the laid-out mesh and prints one warning for them all, worded for one polygon or
// several.
void noteUnsupportedPolygons(const mayaHost::MeshSnapshot& mesh, MessagePrinter& printer) {
  int count = 0;
  for (int p = 0; p < mesh.polygonCount(); ++p) count += mesh.cornerCount(p) > 4;
  if (count == 0) return;
  char text[256];
  std::snprintf(
      text, sizeof text,
      "%d polygon%s more than 4 corners: the layout gives %s no tile, so %s whatever %s UVs "
      "point at",
      count, count == 1 ? " has" : "s have", count == 1 ? "it" : "them",
      count == 1 ? "it shows" : "they show", count == 1 ? "its" : "their");
  printer.warning(text);
}

// The OBJ reader's warnings, a line each, without its stray punctuation lines.
void printReaderWarnings(const std::string& meshPath, const std::string& warnings,
                         MessagePrinter& printer) {
  size_t start = 0;
  while (start < warnings.size()) {
    size_t end = warnings.find('\n', start);
    if (end == std::string::npos) end = warnings.size();
    const std::string text = warnings.substr(start, end - start);
    // Skips lines made up of only dots and blanks, as well as empty ones.
    if (text.find_first_not_of(" .\t\r") != std::string::npos)
      printer.warning(meshPath + ": " + text);
    start = end + 1;
  }
}

// The mesh the texture carries in its meta data. 0, or the exit status
// after saying why there is none.
int readCarriedMesh(const std::string& ptexPath, PreviewReport& report, ObjMesh& mesh) {
  // Declared before the cache that reports to it, so it is destroyed after it; likewise the
  // texture is released before its cache.
  ReadErrors errors;
  PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, nullptr, &errors));
  Ptex::String openError;
  PtexPtr<PtexTexture> texture(cache->get(ptexPath.c_str(), openError));
  if (!texture)
    return report.fail(oneLine(openError.empty() ? "cannot open " + ptexPath : openError.c_str()));
  std::string error;
  const CarriedMesh carried = readMeshMetaData(*texture->getMetaData(), mesh, error);
  // Checked before the result of the read, because a read error could otherwise pass for a missing
  // or invalid mesh.
  if (errors.any()) return report.fail(oneLine(errors.first()));
  if (carried == CarriedMesh::none)
    return report.fail(ptexPath + " carries no mesh in its meta data (" + kFaceVertCountsKey +
                           ", " + kFaceVertIndicesKey + ", " + kVertPositionsKey +
                           "): name the mesh before it, as in quilt-preview [options] MESH.obj " +
                           ptexPath,
                       kPreviewBadCommandLine);
  if (carried == CarriedMesh::bad)
    return report.fail(ptexPath + ": the mesh in its meta data is not valid: " + error);
  return 0;
}

// The layout's per-face progress line ("Done i of n faces."): its i.
bool faceProgressIndex(const mayaHost::Message& message, int& index) {
  if (message.kind != mayaHost::MessageKind::info) return false;
  int count = 0, end = 0;
  // %n stores how many characters were matched and does not add to the count of 2. It is reached
  // only if \" faces.\" matched too, so `end` stays 0 otherwise. \"Done 3 of 12 faces.\" gives 19,
  // its full length; text after it makes the lengths differ, and the message is shown as an
  // ordinary one.
  return std::sscanf(message.text.c_str(), "Done %d of %d faces.%n", &index, &count, &end) == 2 &&
         end > 0 && size_t(end) == message.text.size();
}

}  // namespace

int layOutPreviewMesh(const PreviewCommandLine& line, const std::string& pluginPath,
                      PreviewReport& report, ExportedTriangles& exported, int& polygonCount) {
  const bool fromTexture = line.meshPath.empty();
  const std::string& source = fromTexture ? line.ptexPath : line.meshPath;
  report.begin(fromTexture ? "reading the mesh in " + source : "reading " + source);
  ObjMesh obj;
  std::string error;
  if (fromTexture) {
    if (const int status = readCarriedMesh(source, report, obj)) return status;
  } else {
    std::string warnings;
    if (!loadObjMesh(source, obj, error, &warnings, line.threads)) return report.fail(error);
    printReaderWarnings(source, warnings, report.printer);
  }

  // With --verbose the per-face lines are printed themselves, so the progress is ended instead of
  // starting a counted stage.
  if (line.verbose)
    report.progress.finish();
  else
    report.begin("laying the mesh out in the host", obj.polygonCount());
  int shownIndex = 0;
  const HostMessageSink sink = [&](const mayaHost::Message& message) {
    int index = 0;
    if (line.verbose || !faceProgressIndex(message, index)) return report.printer.host(message);
    // The lines carry a running index but advance() takes a step: 5 after 3 advances by 2.
    report.progress.advance(index - shownIndex);
    shownIndex = index;
  };
  mayaHost::MeshSnapshot laidOut;
  if (!layOutInHost(obj, hostNodeName(source), pluginPath, sink, laidOut, error))
    return report.fail(error);
  noteUnsupportedPolygons(laidOut, report.printer);
  exported = exportTriangles(laidOut, line.threads);
  // Read here because `laidOut` is moved away below.
  polygonCount = laidOut.polygonCount();
  // Freed while the picture is rasterised.
  releaseInBackground(std::move(obj));
  releaseInBackground(std::move(laidOut));
  return 0;
}

}  // namespace quilt
