#include "PtxInfoOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ptxinfo {

namespace {

bool parseFaceId(const char* text, int& face)
{
    if (!text || !*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > INT_MAX) return false;
    face = int(value);
    return true;
}

// Applies one single-letter flag; returns false for an unknown letter.
bool applyFlag(char flag, PtxInfoOptions& options)
{
    switch (flag) {
        case 'h': options.help = true; return true;
        case 'f': options.faceInfo = true; return true;
        case 'm': options.metaData = true; return true;
        case 'd': options.texels = true; return true;
        default: return false;
    }
}

// The value of "-F N", "--face N" or "--face=N" at argv[i]; advances i past a
// separate value. Null when arg is not this option; "" when the value is missing.
const char* faceOptionValue(int argc, const char* const* argv, int& i)
{
    const char* arg = argv[i];
    if (std::strncmp(arg, "--face=", 7) == 0) return arg + 7;
    if (std::strcmp(arg, "-F") != 0 && std::strcmp(arg, "--face") != 0) return nullptr;
    return i + 1 < argc ? argv[++i] : "";
}

}  // namespace

const char* usageText()
{
    return "usage: ptxinfo [-f] [-m] [-d] [-F FACE] FILE\n"
           "\n"
           "Prints the header facts of a Ptex file: mesh type, data type, channels,\n"
           "alpha channel, face count, border and edge filter modes, mip-maps, edits.\n"
           "\n"
           "options:\n"
           "  -f             also print every face's info: resolution, neighbours,\n"
           "                 neighbour edges and flags\n"
           "  -m             also print the meta data, in the file's key order\n"
           "  -d             also print the texels of every face at full resolution,\n"
           "                 one texel a line: u v and the raw channel values\n"
           "  -F, --face N   limit -f and -d to face N (alone: print face N's info)\n"
           "  -h, --help     print this help and exit\n"
           "\n"
           "Single-letter options may be combined (-fmd).\n"
           "Exit status: 0 on success, 1 if the file is missing, not a Ptex file,\n"
           "damaged or has no face N, 2 on a bad command line.\n";
}

std::string parseOptions(int argc, const char* const* argv, PtxInfoOptions& options)
{
    options = PtxInfoOptions();
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (const char* value = faceOptionValue(argc, argv, i)) {
            if (!parseFaceId(value, options.onlyFace))
                return std::string("bad face id '") + value + "' for " + arg + ": expected a non-negative integer";
        } else if (std::strcmp(arg, "--help") == 0) {
            options.help = true;
        } else if (arg[0] == '-' && arg[1] == '-') {
            return std::string("unknown option '") + arg + "'";
        } else if (arg[0] == '-' && arg[1] != '\0') {
            for (const char* flag = arg + 1; *flag; ++flag) {
                if (!applyFlag(*flag, options)) return std::string("unknown option '-") + *flag + "'";
            }
        } else if (options.path.empty()) {
            options.path = arg;
        } else {
            return std::string("more than one file given ('") + options.path + "', '" + arg + "')";
        }
    }
    if (options.help) return std::string();
    if (options.path.empty()) return "no file given";
    // A face on its own asks for that face's info.
    if (options.onlyFace >= 0 && !options.texels) options.faceInfo = true;
    return std::string();
}

}  // namespace ptxinfo
