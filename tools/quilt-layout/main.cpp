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
#include "ProgressReport.h"

namespace {

// Every failure inside run() ends in this status, by way of Messages::fail; main returns the other
// one itself, before run() is called.
constexpr int kFailure = 1;
constexpr int kBadCommandLine = 2;

// The command-line parser fills nodeName, pluginPath and quiet in place. main sets input and
// output afterwards, once it knows how many file names were given.
struct Options {
  std::string input;
  std::string output;  // "-": standard output
  // Empty means that run() derives the name from the input's file name.
  std::string nodeName;
  std::string pluginPath;
  bool quiet = false;
};

// Messages on standard error, above the progress of reading, laying out
// and writing the mesh.
class Messages {
 public:
  // Quiet acts twice here: it turns the progress display off and makes host() drop notes.
  // Warnings, errors and failures still get through.
  explicit Messages(bool quiet)
      : quiet_(quiet), progress_(stderr, "quilt-layout", quilt::isTerminal(stderr), !quiet) {}
  quilt::ProgressReport& progress() { return progress_; }

  // Flushes standard output first, so that text already buffered there comes out ahead of the
  // error when both streams share a terminal, then ends the progress display before printing. It
  // returns the exit status so that a caller can report and leave in one statement.
  int fail(const std::string& message) {
    std::fflush(stdout);
    progress_.finish();
    say("quilt-layout", message);
    return kFailure;
  }
  // Info and echo messages are notes. Any kind that is neither a note nor a warning is labelled an
  // error, so a kind added to the host later would show even when quiet.
  void host(const mayaHost::Message& message) {
    const bool isNote =
        message.kind == mayaHost::MessageKind::info || message.kind == mayaHost::MessageKind::echo;
    const bool isWarning = message.kind == mayaHost::MessageKind::warning;
    if (isNote && quiet_) return;
    say(isNote ? "host" : isWarning ? "host warning" : "host error", message.text);
  }
  void say(const char* source, const std::string& text) {
    // The flag telling whether a bar is showing can be ignored because each line printed here ends
    // with a newline.
    progress_.lineAbove([&](bool) { std::fprintf(stderr, "%s: %s\n", source, text.c_str()); });
  }

 private:
  bool quiet_;
  quilt::ProgressReport progress_;
};

// Standard output for "-"; a file through a temporary one beside it, which
// takes the file's place only when complete (see OutputFile.h).
bool writeText(const std::string& path, const std::string& text, std::string& error) {
  if (path == "-") {
    // A full fwrite may only have reached the stdio buffer. The flush is part of the test because
    // a full disk or a closed pipe may not show until then.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
      return true;
    error = std::string("cannot write to standard output: ") + std::strerror(errno);
    return false;
  }
  quilt::ReplacementFile file(path);
  if (!file.open(error)) return false;
  file.write(text.data(), text.size());
  return file.commit(error);
}

// Works in stages, each of which leaves through messages.fail: refuse an output that is the input,
// read the mesh, find the plug-in, lay out, check the tiles, write. The output is not touched
// before the last stage, so an earlier failure leaves an existing file as it was.
int run(const Options& options) {
  Messages messages(options.quiet);
  // Checked before anything is read. "-" is exempt because it names no file.
  if (options.output != "-" && !quilt::inputNamedBy(options.output, {options.input}).empty())
    return messages.fail(options.output + " is the input mesh: choose another output");
  quilt::reportOversizeWritesAsErrors();
  messages.progress().step("reading " + options.input);
  quilt::ObjMesh mesh;
  std::string error;
  if (!quilt::loadObjMesh(options.input, mesh, error)) return messages.fail(error);

  const std::string plugin = quilt::locateDeliverable(
      options.pluginPath,
      {"QUILT_TILER_PLUGIN", QUILT_LAYOUT_BUILT_PLUGIN, QUILT_LAYOUT_INSTALLED_PLUGIN},
      QUILT_LAYOUT_BUILD_FOLDER);
  const std::string name =
      options.nodeName.empty() ? quilt::hostNodeName(options.input) : options.nodeName;
  // The host's messages, its per-face lines among them, show how the layout goes.
  messages.progress().step("laying the mesh out in the host");
  mayaHost::MeshSnapshot laidOut;
  // The sink holds a reference to the local `messages`, so it must not be called after run()
  // returns.
  if (!quilt::layOutInHost(
          mesh, name, plugin, [&messages](const mayaHost::Message& m) { messages.host(m); },
          laidOut, error))
    return messages.fail(error);
  // A nonzero count is true here, so a single misplaced polygon stops the run before writeText is
  // reached.
  if (const int outside = quilt::polygonsOutsideTheirTiles(laidOut))
    return messages.fail(
        std::to_string(outside) + " of " + std::to_string(laidOut.polygonCount()) +
        " polygons did not get their face tile (see the host's messages); nothing written");
  messages.progress().step(options.output == "-" ? "writing the mesh to standard output"
                                                 : "writing " + options.output);
  // The whole text is built in memory before writeText starts, so the mesh and its text are held
  // at the same time.
  if (!writeText(options.output, quilt::laidOutObjText(laidOut, options.input), error))
    return messages.fail(error);
  // The progress display ends before the closing line is printed, so that line stands on its own.
  messages.progress().finish();
  // Face ids start at 0, so a mesh of 400 polygons reports "face ids 0 to 399". Nothing is
  // reported when the mesh itself went to standard output.
  if (!options.quiet && options.output != "-")
    messages.say("quilt-layout", "wrote " + options.output + " (" +
                                     std::to_string(laidOut.polygonCount()) +
                                     " polygons, face ids 0 to " +
                                     std::to_string(laidOut.polygonCount() - 1) + ")");
  return 0;
}

}  // namespace

// Declares the arguments, parses them, then checks the one rule the declarations do not express:
// exactly one output, given either as the second file or with -o. Only then does it fill in the
// remaining options and call run().
int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> files;
  // Kept apart from options.output so that an output given with -o can be told from one given as
  // the second file.
  std::string output;
  quilt::CommandLine line("quilt-layout", "[options] IN.obj OUT.obj",
                          "Lays the mesh out as the quiltTiler command does in the modelling host, "
                          "with the real plug-in\n"
                          "inside the host stand-in, and writes it with one texture coordinate "
                          "(vt) per polygon corner:\n"
                          "polygon i, in file order, gets the UV tile [i, i+1] x [0, 1], inset by "
                          "0.05, and is Ptex face i.\n"
                          "The host's messages (\"Laying out: ...\", \"Done i of n faces.\", "
                          "errors) go to standard error.\n"
                          "OUT.obj (or -o) '-' writes to standard output. Normals, groups and "
                          "materials are not carried over.",
                          "quilt-layout (quilt) " QUILT_VERSION);
  // One file is allowed as well as two, because -o can stand in for the second.
  line.positionals("files", files, 1, 2, "the mesh to lay out, and where to write it");
  line.option("-o,--output", output, "OUT.obj", "where to write the mesh, in place of OUT.obj");
  line.option("-n,--name", options.nodeName, "NAME",
              "the mesh's transform name in the host (default: from the file name)");
  line.option(
      "--plugin", options.pluginPath, "PATH",
      "the layout plug-in (default: $QUILT_TILER_PLUGIN, else the one built or installed with this "
      "program)");
  line.flag("-q,--quiet", options.quiet,
            "show only the host's warnings and errors, and no progress");
  line.footer(
      "Exit status: 0 when the mesh is written; 1 when the plug-in does not load, the command "
      "fails or\n"
      "the mesh cannot be read or written; 2 for a bad command line.");
  quilt::CommandLine::Outcome outcome = line.parse(argc, argv);
  // "a.obj b.obj -o c.obj" is refused for naming two outputs and "a.obj" alone for naming none,
  // while "a.obj b.obj" and "a.obj -o b.obj" pass. Asking line.given, not whether `output` is
  // empty, makes an -o with an empty value count as given. Both checks wait for a successful
  // parse, so they cannot replace an earlier problem or a finished outcome.
  if (outcome == quilt::CommandLine::Outcome::run && files.size() == 2 && line.given("--output"))
    outcome = line.refuse("two outputs: " + files[1] + " and -o " + output);
  else if (outcome == quilt::CommandLine::Outcome::run && files.size() == 1 &&
           !line.given("--output"))
    outcome = line.refuse("expected the mesh and where to write it (OUT.obj or -o OUT.obj)");
  switch (outcome) {
    case quilt::CommandLine::Outcome::done:
      return 0;
    case quilt::CommandLine::Outcome::bad:
      line.reportProblem();
      return kBadCommandLine;
    case quilt::CommandLine::Outcome::run:
      break;
  }
  // files[0] exists because the parser was told to require at least one file.
  options.input = files[0];
  options.output = files.size() == 2 ? files[1] : output;
  return run(options);
}
