// quilt-layout: lays an OBJ mesh out with the real quiltTiler plug-in inside
// the stand-in host and writes it with its face-tile UVs, showing what the
// host's script editor would show.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DeliverableLocation.h"
#include "HostLayout.h"
#include "LaidOutObj.h"
#include "ObjMesh.h"
#include "OutputFile.h"

namespace {

constexpr int kFailure = 1;
constexpr int kBadCommandLine = 2;

struct Options {
  std::string input;
  std::string output;  // "-": standard output
  std::string nodeName;
  std::string pluginPath;
  bool quiet = false;
};

int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "quilt-layout: %s\n", message.c_str());
  return kFailure;
}

void showHostMessage(const mayaHost::Message& message, bool quiet) {
  const bool isNote = message.kind == mayaHost::MessageKind::info || message.kind == mayaHost::MessageKind::echo;
  const bool isWarning = message.kind == mayaHost::MessageKind::warning;
  if (isNote && quiet) return;
  std::fprintf(stderr, "%s: %s\n", isNote ? "host" : isWarning ? "host warning" : "host error", message.text.c_str());
}

// Standard output for "-"; a file through a temporary one beside it, which
// takes the file's place only when complete (see OutputFile.h).
bool writeText(const std::string& path, const std::string& text, std::string& error) {
  if (path == "-") {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
    error = std::string("cannot write to standard output: ") + std::strerror(errno);
    return false;
  }
  quilt::ReplacementFile file(path);
  if (!file.open(error)) return false;
  file.write(text.data(), text.size());
  return file.commit(error);
}

int run(const Options& options) {
  if (options.output != "-" && !quilt::inputNamedBy(options.output, {options.input}).empty())
    return fail(options.output + " is the input mesh: choose another output");
  quilt::reportOversizeWritesAsErrors();
  quilt::ObjMesh mesh;
  std::string error;
  if (!quilt::loadObjMesh(options.input, mesh, error)) return fail(error);

  const std::string plugin = quilt::locateDeliverable(
      options.pluginPath, {"QUILT_TILER_PLUGIN", QUILT_LAYOUT_BUILT_PLUGIN, QUILT_LAYOUT_INSTALLED_PLUGIN},
      QUILT_LAYOUT_BUILD_FOLDER);
  const std::string name = options.nodeName.empty() ? quilt::hostNodeName(options.input) : options.nodeName;
  mayaHost::MeshSnapshot laidOut;
  const bool quiet = options.quiet;
  if (!quilt::layOutInHost(mesh, name, plugin, [quiet](const mayaHost::Message& m) { showHostMessage(m, quiet); },
                           laidOut, error))
    return fail(error);
  if (const int outside = quilt::polygonsOutsideTheirTiles(laidOut))
    return fail(std::to_string(outside) + " of " + std::to_string(laidOut.polygonCount()) +
                " polygons did not get their face tile (see the host's messages); nothing written");
  if (!writeText(options.output, quilt::laidOutObjText(laidOut, options.input), error)) return fail(error);
  if (!quiet && options.output != "-")
    std::fprintf(stderr, "quilt-layout: wrote %s (%d polygons, face ids 0 to %d)\n", options.output.c_str(),
                 laidOut.polygonCount(), laidOut.polygonCount() - 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> files;
  quilt::CommandLine line(
      "quilt-layout", "[options] IN.obj OUT.obj",
      "Lays the mesh out as the quiltTiler command does in the modelling host, with the real plug-in\n"
      "inside the host stand-in, and writes it with one texture coordinate (vt) per polygon corner:\n"
      "polygon i, in file order, gets the UV tile [i, i+1] x [0, 1], inset by 0.05, and is Ptex face i.\n"
      "The host's messages (\"Laying out: ...\", \"Done i of n faces.\", errors) go to standard error.\n"
      "OUT.obj '-' writes to standard output. Normals, groups and materials are not carried over.",
      "quilt-layout (quilt) " QUILT_VERSION);
  line.positionals("files", files, 2, 2, "the mesh to lay out, and where to write it");
  line.option("-n,--name", options.nodeName, "NAME",
              "the mesh's transform name in the host (default: from the file name)");
  line.option("--plugin", options.pluginPath, "PATH",
              "the layout plug-in (default: $QUILT_TILER_PLUGIN, else the one built or installed with this "
              "program)");
  line.flag("-q,--quiet", options.quiet, "show only the host's warnings and errors");
  line.footer("Exit status: 0 when the mesh is written; 1 when the plug-in does not load, the command fails or\n"
              "the mesh cannot be read or written; 2 for a bad command line.");
  switch (line.parse(argc, argv)) {
    case quilt::CommandLine::Outcome::done: return 0;
    case quilt::CommandLine::Outcome::bad: line.reportProblem(); return kBadCommandLine;
    case quilt::CommandLine::Outcome::run: break;
  }
  options.input = files[0];
  options.output = files[1];
  return run(options);
}
