// quilt-bake: bakes a Ptex file whose faces follow an OBJ mesh's polygons.
#include <cstdint>
#include <cstdio>
#include <string>

#include "BakeCommandLine.h"
#include "BakePtex.h"
#include "ObjMesh.h"
#include "OutputFile.h"
#include "PngImage.h"
#include "ProgressReport.h"
#include "quilt/FaceTilePrecision.h"

namespace {

// Exit statuses: 1 when reading, baking or writing fails, 2 when the command line or its choice of
// output is refused; success is 0.
constexpr int kFailure = 1;
constexpr int kBadCommandLine = 2;

// What the bake says on standard error, above its progress.
class Messages {
 public:
  explicit Messages(quilt::ProgressReport& progress) : progress_(progress) {}
  void say(const std::string& text) {
    progress_.lineAbove([&text](bool) { std::fprintf(stderr, "quilt-bake: %s\n", text.c_str()); });
  }
  // Ends the progress display before the text goes out, and hands the status back so a caller can
  // report and return in one statement. Errors come through here even when quiet is set.
  int fail(const std::string& text, int status) {
    progress_.finish();
    say(text);
    return status;
  }

 private:
  // Held by reference: the progress report must outlive this object, so bake() declares it first.
  quilt::ProgressReport& progress_;
};

// The layout command's warning for meshes whose far tiles cannot hold a
// texture's detail across u.
void warnOfCoarseTiles(int polygonCount, Messages& messages) {
  char warning[512];
  if (polygonCount > 0 &&
      quilt::formatCoarseTileWarning(static_cast<uint32_t>(polygonCount), warning, sizeof warning))
    messages.say(std::string("warning: ") + warning);
}

// The writer's error names the file it wrote, the temporary one; the user
// knows the output's name.
std::string withOutputPath(std::string error, const std::string& temporary,
                           const std::string& output) {
  // The search resumes past the inserted name, so an output name that itself contains the
  // temporary one is not replaced again. A match at 5 replaced by a 7-character name continues at
  // 12.
  for (size_t at = error.find(temporary); at != std::string::npos;
       at = error.find(temporary, at + output.size()))
    error.replace(at, temporary.size(), output);
  return error;
}

void reportEdges(const quilt::BakeReport& report, Messages& messages) {
  if (report.unlinkedEdges > 0)
    messages.say(
        std::to_string(report.unlinkedEdges) + " of the " + std::to_string(report.sharedEdges) +
        " edges that two polygons share are not linked: a triangle's diagonal carries no adjacency "
        "(see --help)");
  if (report.nonManifoldEdges > 0)
    messages.say(std::to_string(report.nonManifoldEdges) +
                 " edges are shared by more than two polygons; filters treat them as borders");
  if (report.flippedEdges > 0)
    messages.say(std::to_string(report.flippedEdges) +
                 " edges join polygons of opposite winding; filters treat them as borders");
}

// Where the Ptex file is written: beside the output, taking its place only
// once complete (a failed bake leaves an earlier file as it was); or, for
// standard output, a temporary file copied out once complete, as the writer
// needs a file it can seek in.
class BakeOutput {
 public:
  // Both kinds of file are members whatever the path, but open() opens just one; the later calls
  // make the same choice from path_.
  explicit BakeOutput(const std::string& path) : path_(path), replacement_(path) {}
  bool toStandardOutput() const { return path_ == "-"; }
  bool open(std::string& error) {
    return toStandardOutput() ? scratch_.open(".ptx", error) : replacement_.open(error);
  }
  const std::string& writtenPath() const {
    return toStandardOutput() ? scratch_.path() : replacement_.temporaryPath();
  }
  const std::string& name() const { return toStandardOutput() ? kStandardOutput : path_; }
  // Comes last, after open() and after bakePtex() has closed the file at writtenPath() and
  // returned true; a return before this leaves the output uncommitted.
  bool commit(std::string& error) {
    return toStandardOutput()
               ? quilt::copyFileToStream(scratch_.path(), stdout, kStandardOutput, error)
               : replacement_.commit(error);
  }

 private:
  inline static const std::string kStandardOutput = "standard output";
  std::string path_;
  quilt::ReplacementFile replacement_;
  quilt::ScratchFile scratch_;
};

int bake(const quilt::BakeCommandLine& command) {
  // A copy, because options.image is later pointed at a picture local to this call; the caller's
  // command never holds that pointer.
  quilt::BakeCommandLine line = command;
  quilt::ProgressReport progress(stderr, "quilt-bake", quilt::isTerminal(stderr), !line.quiet);
  Messages messages(progress);
  BakeOutput output(line.outputPath);
  // This check and the next come before any input is read, so a refused command costs no loading
  // time.
  if (output.toStandardOutput() && quilt::isTerminal(stdout))
    return messages.fail(
        "standard output is a terminal: redirect it to a file or a pipe, or name an output file",
        kBadCommandLine);
  if (!output.toStandardOutput()) {
    const std::string input = quilt::inputNamedBy(line.outputPath, {line.meshPath, line.imagePath});
    if (!input.empty())
      return messages.fail("the output " + line.outputPath + " is the input file " + input +
                               "; choose another output file",
                           kBadCommandLine);
  }
  quilt::reportOversizeWritesAsErrors();

  progress.step("reading " + line.meshPath);
  quilt::ObjMesh mesh;
  std::string error;
  if (!quilt::loadObjMesh(line.meshPath, mesh, error, nullptr, line.options.threads))
    return messages.fail(error, kFailure);
  quilt::RgbaImage image;
  if (!line.imagePath.empty()) {
    progress.step("reading " + line.imagePath);
    if (!quilt::readPng(line.imagePath, image, error)) return messages.fail(error, kFailure);
    // Stops only a mesh with no texture coordinates at all; where just some polygons lack them,
    // bakePtex() gives those the constant grey.
    if (mesh.texcoords.empty())
      return messages.fail(line.meshPath + " has no texture coordinates (vt), which --image needs",
                           kFailure);
    line.options.image = &image;
  }
  if (!line.quiet) warnOfCoarseTiles(mesh.polygonCount(), messages);

  quilt::BakeCallbacks callbacks;
  // A total of -1 marks a part without a count; an empty mesh's 0 still goes to stage().
  callbacks.onStage = [&progress](const std::string& label, int64_t total) {
    if (total < 0)
      progress.step(label);
    else
      progress.stage(label, total);
  };
  // When quiet is set, onMessage stays empty, which bakePtex() tests for before it calls.
  if (!line.quiet)
    callbacks.onMessage = [&messages](const std::string& note) { messages.say(note); };
  // Runs on the bake's threads, possibly several at once, so advance() has to take concurrent
  // calls.
  callbacks.onFace = [&progress] { progress.advance(); };

  // Opened after the inputs have loaded, so an unreadable mesh or image ends the run before there
  // is an output file to deal with.
  if (!output.open(error)) return messages.fail(error, kFailure);
  quilt::BakeReport report;
  if (!quilt::bakePtex(mesh, line.options, output.writtenPath(), report, error, callbacks))
    return messages.fail(withOutputPath(error, output.writtenPath(), output.name()), kFailure);
  if (output.toStandardOutput()) progress.step("copying the Ptex file to standard output");
  if (!output.commit(error)) return messages.fail(error, kFailure);
  progress.finish();
  // Held back until the output is committed, so a failed run ends with its error and no edge
  // counts.
  if (!line.quiet) reportEdges(report, messages);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quilt::BakeCommandLine line;
  std::string problem;
  switch (quilt::parseBakeCommandLine(argc, argv, line, problem)) {
    case quilt::CommandLine::Outcome::done:
      return 0;
    case quilt::CommandLine::Outcome::bad:
      quilt::printCommandLineProblem("quilt-bake", problem);
      return kBadCommandLine;
    case quilt::CommandLine::Outcome::run:
      break;
  }
  return bake(line);
}
