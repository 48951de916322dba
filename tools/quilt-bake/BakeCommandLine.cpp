#include "BakeCommandLine.h"

#include <cstring>
#include <vector>

#include "NumberArgument.h"

namespace quilt {

namespace {

struct NamedPattern {
  const char* name;
  PatternKind kind;
};
const NamedPattern kPatterns[] = {
    {"checker", PatternKind::checker},
    {"noise", PatternKind::noise},
    {"both", PatternKind::checkerNoise},
};

struct NamedDataType {
  const char* name;
  Ptex::DataType type;
};
const NamedDataType kDataTypes[] = {
    {"uint8", Ptex::dt_uint8},
    {"uint16", Ptex::dt_uint16},
    {"half", Ptex::dt_half},
    {"float", Ptex::dt_float},
};

template <typename Entry, size_t N>
const Entry* findNamed(const Entry (&table)[N], const char* name) {
  for (const Entry& e : table)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

int log2IfPowerOfTwo(int n) {
  if (n <= 0 || (n & (n - 1)) != 0) return -1;
  int log = 0;
  while ((1 << log) < n) ++log;
  return log;
}

// "--name value" or "--name=value": the value, advancing i past a separate
// one; null when argv[i] is not this option, "" when its value is missing.
const char* optionValue(const char* name, int argc, const char* const* argv, int& i) {
  const size_t len = std::strlen(name);
  const char* arg = argv[i];
  if (std::strncmp(arg, name, len) != 0) return nullptr;
  if (arg[len] == '=') return arg + len + 1;
  if (arg[len] != '\0') return nullptr;
  return i + 1 < argc ? argv[++i] : "";
}

std::string badValue(const char* option, const char* value, const char* expected) {
  return std::string("bad value '") + value + "' for " + option + ": expected " + expected;
}

}  // namespace

const char* bakeUsageText() {
  return "usage: quilt-bake [options] MESH.obj OUTPUT.ptx\n"
         "\n"
         "Bakes a Ptex file for a polygon mesh: one face per polygon, in the OBJ's\n"
         "polygon order (the face ids the quiltTiler layout and the quiltShade shader\n"
         "use), quad mesh type, triangles in the lower-left half of their face, and\n"
         "face adjacency from the mesh's shared edges.\n"
         "\n"
         "options:\n"
         "  --res N         texels along each side of every face, a power of two\n"
         "                  from 1 to 4096 (default 32)\n"
         "  --pattern P     procedural texels at the surface point: checker (a 3D\n"
         "                  checker), noise (smooth noise) or both (the checker\n"
         "                  shaded by the noise; the default)\n"
         "  --scale S       pattern cells across the mesh's largest side (default 6)\n"
         "  --image FILE    take the texels from a PNG image through the OBJ's own\n"
         "                  UVs instead: converts a UV-mapped texture to Ptex\n"
         "                  (at most 16384 x 16384 pixels)\n"
         "  --data-type T   uint8, uint16, half or float (default uint8)\n"
         "  --threads N     threads that bake faces, 0 for one for each CPU this\n"
         "                  process may use (default 0); the file is the same\n"
         "                  whatever the count\n"
         "  -q, --quiet     print errors only: no notes, no progress bar\n"
         "  -h, --help      print this help and exit\n"
         "\n"
         "Triangles: a triangle fills the lower-left half of its face, so only its\n"
         "two legs (its edges from corner 0 to 1 and from 2 to 0, the face's edges 0\n"
         "and 3) can carry Ptex adjacency, and an edge two polygons share is linked\n"
         "only where it is a leg (or a quad's edge) on both sides. The third edge,\n"
         "the diagonal, is never linked; the face's unused upper-right half is\n"
         "filled with the surface beyond the diagonal. The bake prints how many\n"
         "shared edges stay unlinked. Filters stop at an unlinked edge, so on\n"
         "triangle meshes keep the filter width at 0.1 of a face or below; from\n"
         "about 0.2 the unlinked edges begin to show as seams, and footprints of\n"
         "0.5 or 1 show each triangle as a patch with hard edges.\n"
         "\n"
         "The mesh must have no polygon of fewer than 3 corners and only finite\n"
         "vertex positions (the line at fault is named). Polygons of more than 4\n"
         "corners get a note and a constant grey face. A progress bar is drawn when\n"
         "standard error is a terminal. The output is written beside its final\n"
         "name and takes it only when complete, and may not be an input file.\n"
         "Exit status: 0 on success, 1 if a file cannot be read or written, 2 on a\n"
         "bad command line (also when the output names an input file).\n";
}

std::string parseBakeCommandLine(int argc, const char* const* argv, BakeCommandLine& line) {
  line = BakeCommandLine();
  std::vector<const char*> files;
  bool patternGiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      line.help = true;
    } else if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
      line.quiet = true;
    } else if ((value = optionValue("--res", argc, argv, i))) {
      int res = 0;
      const int log = parseIntArgument(value, 1, 4096, res) ? log2IfPowerOfTwo(res) : -1;
      if (log < 0) return badValue("--res", value, "a power of two from 1 to 4096");
      line.options.faceResLog2 = log;
    } else if ((value = optionValue("--pattern", argc, argv, i))) {
      const NamedPattern* pattern = findNamed(kPatterns, value);
      if (!pattern) return badValue("--pattern", value, "checker, noise or both");
      line.options.pattern = pattern->kind;
      patternGiven = true;
    } else if ((value = optionValue("--scale", argc, argv, i))) {
      if (!parseFloatArgument(value, 1e-6f, 1e6f, line.options.patternScale))
        return badValue("--scale", value, "a number above 0");
    } else if ((value = optionValue("--image", argc, argv, i))) {
      if (!*value) return "--image needs a PNG file";
      line.imagePath = value;
    } else if ((value = optionValue("--threads", argc, argv, i))) {
      if (!parseIntArgument(value, 0, 1024, line.options.threads))
        return badValue("--threads", value, "a thread count from 0 (one per usable CPU) to 1024");
    } else if ((value = optionValue("--data-type", argc, argv, i))) {
      const NamedDataType* type = findNamed(kDataTypes, value);
      if (!type) return badValue("--data-type", value, "uint8, uint16, half or float");
      line.options.dataType = type->type;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return std::string("unknown option '") + arg + "'";
    } else {
      files.push_back(arg);
    }
  }
  if (line.help) return "";
  if (!line.imagePath.empty()) {
    if (patternGiven) return "--image and --pattern exclude each other";
    line.options.pattern = PatternKind::image;
  }
  if (files.size() != 2) return "expected a mesh file and an output file";
  line.meshPath = files[0];
  line.outputPath = files[1];
  return "";
}

}  // namespace quilt
