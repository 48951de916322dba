#ifndef QUILT_PTXINFO_OPTIONS_H
#define QUILT_PTXINFO_OPTIONS_H

#include <string>

namespace ptxinfo {

// What the user asked ptxinfo to print.
struct PtxInfoOptions {
    bool help = false;
    bool faceInfo = false;  // -f
    bool metaData = false;  // -m
    bool texels = false;    // -d
    int onlyFace = -1;      // -F N: restrict -f and -d to one face; -1 = all faces
    std::string path;
};

// Parses argv. Returns an empty string on success, otherwise a one-line
// description of what is wrong with the command line.
std::string parseOptions(int argc, const char* const* argv, PtxInfoOptions& options);

// The --help text.
const char* usageText();

}  // namespace ptxinfo

#endif
