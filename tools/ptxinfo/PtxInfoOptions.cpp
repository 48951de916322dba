/*
 * Turns the command line into a PtxInfoOptions and tells main whether to go on. Each option is
 * tied to the field it fills, then parse runs, and only after it are the cases settled that depend
 * on several options together: no file given, or a face number on its own. Whatever has to be said
 * about a bad or incomplete command line is printed here, so the caller needs only the outcome.
 */
#include "PtxInfoOptions.h"

#include <Ptexture.h>

#include <climits>
#include <cstdio>
#include <vector>

#include "CommandLine.h"

namespace ptxinfo {

// The closing "exit 1" is part of the text and ends nothing by itself; the status comes from main.
// -F is not listed here, only in the help that parseOptions sets up.
const char* usageText() {
  // As the Ptex tool prints it, last line included.
  return "Usage: ptxinfo [options] file\n"
         "  -v Show ptex software version\n"
         "  -m Dump meta data\n"
         "  -f Dump face info\n"
         "  -d Dump data\n"
         "  -D Dump data for all mipmap levels\n"
         "  -t Dump tiling info\n"
         "  -i Dump internal info\n"
         "  -c Check validity of adjacency data\n"
         "exit 1\n";
}

// snprintf cuts the line to fit the buffer and always terminates it. QUILT_VERSION must be a
// string literal, as parseOptions joins it to another literal.
std::string versionLine() {
  char line[128];
  std::snprintf(line, sizeof line, "Ptex v%d.%d (quilt ptxinfo %s)", PtexLibraryMajorVersion,
                PtexLibraryMinorVersion, QUILT_VERSION);
  return line;
}

Parsed parseOptions(int argc, const char* const* argv, PtxInfoOptions& options) {
  // Starts from the defaults, so nothing set in the caller's object beforehand survives.
  options = PtxInfoOptions();
  quilt::CommandLine line("ptxinfo", "[options] file",
                          "Prints what a Ptex file holds: the header, and on request its meta "
                          "data, face infos, texels, tiling\n"
                          "and file records. Output and option letters are those of the Ptex tool "
                          "of the same name; single\n"
                          "letters combine (-fm).",
                          "ptxinfo (quilt) " QUILT_VERSION);
  std::vector<std::string> files;
  line.flag("-v", options.version, "show the software version first (and alone, without a file)");
  line.flag("-m", options.metaData, "dump meta data");
  line.flag("-f", options.faceInfo, "dump face info: resolution, neighbours, their edges, flags");
  line.flag("-d", options.texels, "dump data: every face's texels, channels as floats");
  line.flag("-D", options.allLevels, "dump data for all mipmap levels");
  line.flag("-t", options.tiling, "dump tiling info");
  line.flag("-i", options.internal, "dump internal info: the file's header and level records");
  line.flag("-c", options.checkAdjacency,
            "check validity of adjacency data, and compare it with the mesh the file carries in "
            "its meta data "
            "(PtexFaceVertCounts, PtexFaceVertIndices, PtexVertPositions), if it does (exit status "
            "2 when not "
            "valid or not the mesh's)");
  // The lower limit of 0 keeps negative numbers out, since the rest of the tool takes a negative
  // onlyFace to mean that no face was asked for.
  line.option("-F,--face", options.onlyFace, 0, INT_MAX, "N",
              "limit the face lines to face N (alone: print face N's info)");
  // No file is accepted by the parser because -v may stand alone; the other cases without a file
  // are turned away below.
  line.positionals("file", files, 0, 1, "the Ptex file");
  line.footer(
      "Exit status: 0 when all went well; 1 for a bad command line, a file that cannot be read, "
      "is\n"
      "damaged or has no face N; 2 when -c finds adjacency that is not valid, or not that of the "
      "mesh\n"
      "the file carries (or that mesh is not valid).");
  switch (line.parse(argc, argv)) {
    case quilt::CommandLine::Outcome::done:
      return Parsed::done;
    case quilt::CommandLine::Outcome::bad:
      line.reportProblem();
      return Parsed::bad;
    case quilt::CommandLine::Outcome::run:
      break;
  }
  // Without a file, -v prints the version and ends with status 0, and anything else gets the usage
  // text on standard error and status 1. With a file, the version is left to report(), so it is
  // not printed twice.
  if (files.empty()) {
    if (options.version) {
      std::printf("%s\n", versionLine().c_str());
      return Parsed::done;
    }
    std::fputs(usageText(), stderr);
    return Parsed::usage;
  }
  options.path = files.front();
  // A face on its own asks for that face's info.
  if (options.onlyFace >= 0 && !options.faceLines()) options.faceInfo = true;
  return Parsed::run;
}

}  // namespace ptxinfo
