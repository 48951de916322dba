// What the user asked ptxinfo to print: the option letters of the Ptex tool
// of that name (combinable, one file), plus -F/--face, --help and --version.
#pragma once

#include <string>

namespace ptxinfo {

struct PtxInfoOptions {
  bool version = false;         // -v: the software version first
  bool metaData = false;        // -m
  bool faceInfo = false;        // -f
  bool texels = false;          // -d: every face's texels
  bool allLevels = false;       // -D: texels at every mip-map level
  bool tiling = false;          // -t
  bool internal = false;        // -i: the file's header records
  bool checkAdjacency = false;  // -c
  int onlyFace = -1;            // -F N: face lines for face N only; -1 = every face
  std::string path;

  // Whether any of -f, -t, -d, -D asks for lines per face.
  bool faceLines() const { return faceInfo || tiling || texels || allLevels; }
  // -c alone prints the check only; any other section brings the header.
  bool header() const { return !checkAdjacency || metaData || faceLines() || internal; }
};

enum class Parsed {
  run,    // options holds a file to report on
  done,   // --help, --version or -v without a file: printed, success
  usage,  // no file: the usage text is printed, failure
  bad,    // a bad command line, reported on one line, failure
};

Parsed parseOptions(int argc, const char* const* argv, PtxInfoOptions& options);

// The text of a bare call.
const char* usageText();

// The -v line.
std::string versionLine();

}  // namespace ptxinfo
