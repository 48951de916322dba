// quilt-bake: bakes a Ptex file whose faces follow an OBJ mesh's polygons.
#include <cstdint>
#include <cstdio>
#include <string>

#include "BakeCommandLine.h"
#include "BakePtex.h"
#include "ObjMesh.h"
#include "OutputFile.h"
#include "PngImage.h"
#include "ProgressBar.h"
#include "quilt/FaceTilePrecision.h"

namespace {

int fail(const std::string& message, int status) {
  std::fprintf(stderr, "quilt-bake: %s\n", message.c_str());
  return status;
}

// The layout command's warning for meshes whose far tiles cannot hold a
// texture's detail across u.
void warnOfCoarseTiles(int polygonCount) {
  char warning[512];
  if (polygonCount > 0 &&
      quilt::formatCoarseTileWarning(static_cast<uint32_t>(polygonCount), warning, sizeof warning))
    std::fprintf(stderr, "quilt-bake: warning: %s\n", warning);
}

// The writer's error names the file it wrote, the temporary one; the user
// knows the output's name.
std::string withOutputPath(std::string error, const std::string& temporary, const std::string& output) {
  for (size_t at = error.find(temporary); at != std::string::npos; at = error.find(temporary, at + output.size()))
    error.replace(at, temporary.size(), output);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  quilt::BakeCommandLine line;
  const std::string usageError = quilt::parseBakeCommandLine(argc, argv, line);
  if (line.help) {
    std::fputs(quilt::bakeUsageText(), stdout);
    return 0;
  }
  if (!usageError.empty()) {
    std::fprintf(stderr, "quilt-bake: %s\n(quilt-bake --help lists the options)\n", usageError.c_str());
    return 2;
  }

  const std::string input = quilt::inputNamedBy(line.outputPath, {line.meshPath, line.imagePath});
  if (!input.empty())
    return fail("the output " + line.outputPath + " is the input file " + input + "; choose another output file", 2);
  quilt::reportOversizeWritesAsErrors();

  quilt::ObjMesh mesh;
  std::string error;
  if (!quilt::loadObjMesh(line.meshPath, mesh, error)) return fail(error, 1);
  quilt::RgbaImage image;
  if (!line.imagePath.empty()) {
    if (!quilt::readPng(line.imagePath, image, error)) return fail(error, 1);
    if (mesh.texcoords.empty())
      return fail(line.meshPath + " has no texture coordinates (vt), which --image needs", 1);
    line.options.image = &image;
  }

  if (!line.quiet) warnOfCoarseTiles(mesh.polygonCount());

  quilt::ProgressBar progress("baking", mesh.polygonCount(), stderr, !line.quiet && quilt::isTerminal(stderr));
  quilt::BakeCallbacks callbacks;
  if (!line.quiet)
    callbacks.onMessage = [](const std::string& note) { std::fprintf(stderr, "quilt-bake: %s\n", note.c_str()); };
  callbacks.onFace = [&progress] { progress.advance(); };

  // The Ptex file is written beside the output and takes its place only once
  // it is complete: a failed bake leaves an earlier file as it was.
  quilt::ReplacementFile output(line.outputPath);
  if (!output.open(error)) return fail(error, 1);
  quilt::BakeReport report;
  const bool baked = quilt::bakePtex(mesh, line.options, output.temporaryPath(), report, error, callbacks);
  progress.finish();
  if (!baked) return fail(withOutputPath(error, output.temporaryPath(), line.outputPath), 1);
  if (!output.commit(error)) return fail(error, 1);
  if (!line.quiet && report.unlinkedEdges > 0)
    std::fprintf(stderr,
                 "quilt-bake: %d of the %d edges that two polygons share are not linked: a triangle's diagonal "
                 "carries no adjacency (see --help)\n",
                 report.unlinkedEdges, report.sharedEdges);
  if (!line.quiet && report.nonManifoldEdges > 0)
    std::fprintf(stderr, "quilt-bake: %d edges are shared by more than two polygons; filters treat them as borders\n",
                 report.nonManifoldEdges);
  if (!line.quiet && report.flippedEdges > 0)
    std::fprintf(stderr,
                 "quilt-bake: %d edges join polygons of opposite winding; filters treat them as borders\n",
                 report.flippedEdges);
  return 0;
}
