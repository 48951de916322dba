// quilt-atlas: a PNG picture of a Ptex file's faces, laid out flat.

#include <Ptexture.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AtlasPicture.h"
#include "CommandLine.h"
#include "OutputFile.h"
#include "PngImage.h"
#include "ProgressReport.h"
#include "ReadErrors.h"
#include "ToneMap.h"

namespace {

constexpr int kFailure = 1;
constexpr int kBadCommandLine = 2;

// The command line parser writes straight into these fields; input and atlas.tone are filled in
// after parsing.
struct Options {
  std::string input;
  std::string output;  // "-": standard output
  std::string range;
  bool quiet = false;
  quilt::AtlasSettings atlas;
};

// Returns the exit status so that a caller can report and leave in one statement. Standard output
// is flushed first, so what was already written there goes out ahead of the message.
int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "quilt-atlas: %s\n", quilt::oneLine(message).c_str());
  return kFailure;
}

int run(const Options& options) {
  // Checked before anything is opened, because writing the picture over the input would destroy
  // the file being read; '-' names no file and is exempt.
  if (options.output != "-" && !quilt::inputNamedBy(options.output, {options.input}).empty())
    return fail(options.output + " is the input file: choose another output");
  quilt::reportOversizeWritesAsErrors();
  // Declared before the cache, which is given a pointer to it: locals are destroyed in reverse, so
  // the handler outlives the cache.
  quilt::ReadErrors errors;
  // A cache, so damage met while reading faces reaches `errors`.
  PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, nullptr, &errors));
  Ptex::String error;
  PtexPtr<PtexTexture> texture(cache->get(options.input.c_str(), error));
  if (!texture)
    return fail(error.empty() ? "cannot open " + options.input : std::string(error.c_str()));

  // Progress uses standard error because standard output may be carrying the PNG.
  quilt::ProgressReport progress(stderr, "quilt-atlas", quilt::isTerminal(stderr), !options.quiet);
  quilt::RgbaImage picture;
  std::string problem;
  if (!quilt::drawAtlas(*texture, options.atlas, progress, picture, problem))
    return fail(options.input + ": " + problem);
  // drawAtlas can return true although the cache reported damage while faces were read, so the
  // collected errors are tested here, before a picture is written from bad texels.
  if (errors.any()) return fail(errors.first());

  const bool toStdout = options.output == "-";
  progress.step("writing " + (toStdout ? std::string("the picture") : options.output));
  // The result is kept rather than acted on at once, so that progress is finished before a failure
  // or the closing line is printed.
  const bool written = toStdout ? quilt::writePng(stdout, "standard output", picture, problem)
                                : quilt::writePng(options.output, picture, problem);
  progress.finish();
  if (!written) return fail(problem);
  if (!options.quiet && !toStdout)
    std::fprintf(stderr, "quilt-atlas: wrote %s (%d x %d)\n", options.output.c_str(), picture.width,
                 picture.height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> files;
  // An alias into options, so values parsed through it are the ones run receives.
  quilt::AtlasSettings& atlas = options.atlas;
  quilt::CommandLine line(
      "quilt-atlas", "[options] FILE.ptx -o OUT.png",
      "Writes a picture of the Ptex file's faces laid out flat, in face order from the top left, "
      "each at\n"
      "its own resolution (or a mip level), with v = 0 at the bottom of each face. A triangle face "
      "shows\n"
      "its square of texels: the triangle is the lower left half.\n"
      "\n"
      "Colours: one channel is grey; two are red and green; more show channels FIRST to FIRST+2 as "
      "red,\n"
      "green, blue. Each value x (uint8 and uint16 divided by 255 and 65535, half and float as "
      "they are)\n"
      "becomes round(255 * clamp((x - LOW) / (HIGH - LOW), 0, 1)): linear, no gamma, LOW:HIGH 0:1\n"
      "unless --range says otherwise. NaN shows as 0. The picture is opaque unless --alpha.",
      "quilt-atlas (quilt) " QUILT_VERSION);
  // One file at least and at most, so files[0] exists once parsing ends in the run outcome.
  line.positionals("file", files, 1, 1, "the Ptex file");
  line.option("-o,--output", options.output, "OUT.png",
              "the picture to write; '-' writes it to standard output");
  line.option("-l,--level", atlas.level, 0, 30, "N",
              "show each face halved N times (down to one texel)");
  // The range starts at 1, which leaves 0 to mean that no scale was asked for.
  line.option(
      "-s,--scale", atlas.scale, 1, 64, "N",
      "N x N pixels a texel (default: the largest face at least 64 pixels, 256 with --face)");
  // Starting at 0 keeps -1 free for every face; an id past the end is caught in drawAtlas, once
  // the face count is known.
  line.option("-F,--face", atlas.onlyFace, 0, 2147483647, "N", "show face N alone");
  line.option("-c,--channel", atlas.firstChannel, 0, 65535, "FIRST",
              "the first channel shown (default 0)");
  line.option("-r,--range", options.range, "LOW:HIGH",
              "the values shown as 0 and 255 (default 0:1)");
  line.flag("-a,--alpha", options.atlas.alpha,
            "use the file's alpha channel as the picture's alpha");
  line.flag("-L,--labels", atlas.labels,
            "write each face's id in its top left corner, where it fits");
  line.flag("-b,--borders", atlas.borders, "draw a frame round each face");
  line.flag("-q,--quiet", options.quiet, "no progress and no closing line");
  line.footer(
      "Progress goes to standard error: a bar on a terminal, a line every few seconds otherwise.\n"
      "Exit status: 0 when the picture is written; 1 when the file cannot be read or is damaged, "
      "or\n"
      "the picture cannot be written; 2 for a bad command line.");
  // The done outcome leaves with status 0 and needs no output name, so the output checks must stay
  // below the switch.
  switch (line.parse(argc, argv)) {
    case quilt::CommandLine::Outcome::done:
      return 0;
    case quilt::CommandLine::Outcome::bad:
      line.reportProblem();
      return kBadCommandLine;
    case quilt::CommandLine::Outcome::run:
      break;
  }
  if (options.output.empty()) {
    std::fprintf(stderr, "quilt-atlas: no output given: add -o OUT.png (see quilt-atlas --help)\n");
    return kBadCommandLine;
  }
  if (options.output == "-" && quilt::isTerminal(stdout)) {
    std::fprintf(
        stderr,
        "quilt-atlas: standard output is a terminal: redirect it to a file or a pipe, or name an "
        "output file\n");
    return kBadCommandLine;
  }
  // An empty range keeps the default 0:1; text that does not parse leaves the tone map unchanged
  // and ends the program before the file is opened.
  if (!options.range.empty() && !quilt::parseToneMap(options.range.c_str(), atlas.tone)) {
    std::fprintf(stderr,
                 "quilt-atlas: --range wants LOW:HIGH with LOW below HIGH, not '%s' (see "
                 "quilt-atlas --help)\n",
                 options.range.c_str());
    return kBadCommandLine;
  }
  options.input = files[0];
  return run(options);
}
