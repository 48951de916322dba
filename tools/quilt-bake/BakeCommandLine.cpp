/*
 * Turns the quilt-bake arguments into a BakeCommandLine, or into a text that says what is wrong
 * with them. CommandLine does the parsing; options with a restricted value get a callback that
 * stores the value and returns an empty string, or returns a description of what it expected.
 * Rules that span several options are checked after the parse and feed the same problem text. Only
 * when that text is empty and the outcome is run are the mesh and output paths filled in.
 */
#include "BakeCommandLine.h"

#include <vector>

#include "NumberArgument.h"

namespace quilt {

namespace {

struct NamedPattern {
  const char* name;
  PatternKind kind;
};
// PatternKind::image has no name here: it is chosen by giving --image, once the parse has
// succeeded.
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

// Stores the entry of `table` named `text`; "" when there is one, else `expected`.
template <typename Entry, size_t N, typename Value, typename Field>
std::string takeNamed(const Entry (&table)[N], Field field, const std::string& text, Value& value,
                      const char* expected) {
  // Names match exactly, case included. The value changes only on a match, so a refused word
  // leaves the default standing.
  for (const Entry& e : table) {
    if (text == e.name) {
      // field is a pointer to member, so one function serves both tables, whose value fields
      // differ in name and type.
      value = e.*field;
      return "";
    }
  }
  return expected;
}

int log2IfPowerOfTwo(int n) {
  // A power of two has one bit set, which n & (n - 1) clears: 32 & 31 is 0, while 48 & 47 is 32
  // and gives -1. From here 32 yields 5 and 1 yields 0.
  if (n <= 0 || (n & (n - 1)) != 0) return -1;
  int log = 0;
  while ((1 << log) < n) ++log;
  return log;
}

const char* const kSummary =
    "Bakes a Ptex file for a polygon mesh: one face per polygon, in the OBJ's polygon order (the "
    "face\n"
    "ids the quiltTiler layout and the quiltShade shader use), quad mesh type, triangles in the\n"
    "lower-left half of their face, face adjacency from the mesh's shared edges, and the mesh "
    "itself\n"
    "in the meta data (PtexFaceVertCounts, PtexFaceVertIndices, PtexVertPositions), so that\n"
    "quilt-preview and ptxinfo -c need no OBJ beside it. OUTPUT.ptx, or -o, '-' writes the file "
    "to\n"
    "standard output (through a temporary file, as a Ptex file is written out of order).";

const char* const kFooter =
    "Triangles: a triangle fills the lower-left half of its face, so only its two legs (its edges\n"
    "from corner 0 to 1 and from 2 to 0, the face's edges 0 and 3) can carry Ptex adjacency, and "
    "an\n"
    "edge two polygons share is linked only where it is a leg (or a quad's edge) on both sides. "
    "The\n"
    "third edge, the diagonal, is never linked; the face's unused upper-right half is filled with "
    "the\n"
    "surface beyond the diagonal. The bake prints how many shared edges stay unlinked. Filters "
    "stop\n"
    "at an unlinked edge, so on triangle meshes keep the filter width at 0.1 of a face or below; "
    "from\n"
    "about 0.2 the unlinked edges begin to show as seams, and footprints of 0.5 or 1 show each\n"
    "triangle as a patch with hard edges.\n"
    "\n"
    "The mesh must have no polygon of fewer than 3 corners and only finite vertex positions (the "
    "line\n"
    "at fault is named). Polygons of more than 4 corners get a note and a constant grey face.\n"
    "Progress goes to standard error: a bar on a terminal, a line every few seconds otherwise. "
    "The\n"
    "output is written beside its final name and takes it only when complete, and may not be an\n"
    "input file.\n"
    "Exit status: 0 on success, 1 if a file cannot be read or written, 2 on a bad command line "
    "(also\n"
    "when the output names an input file, or is standard output on a terminal).";

}  // namespace

CommandLine::Outcome parseBakeCommandLine(int argc, const char* const* argv, BakeCommandLine& line,
                                          std::string& problem) {
  // Starts from defaults, so nothing from an earlier call survives in the caller's object.
  line = BakeCommandLine();
  // The callbacks capture this reference, so they write into the caller's line while parse runs.
  BakeOptions& options = line.options;
  std::vector<std::string> files;
  std::string output;
  CommandLine parser("quilt-bake", "[options] MESH.obj OUTPUT.ptx", kSummary,
                     "quilt-bake (quilt) " QUILT_VERSION);
  // One file is allowed because -o may name the output; whether the two agree is checked after the
  // parse.
  parser.positionals("files", files, 1, 2,
                     "the mesh, and the Ptex file to write ('-': standard output)");
  parser.option("-o,--output", output, "FILE", "the Ptex file to write, in place of OUTPUT.ptx");
  parser.option("--res", "N",
                "texels along each side of every face, a power of two from 1 to 4096 (default 32)",
                [&options](const std::string& text) {
                  int res = 0;
                  const int log =
                      parseIntArgument(text.c_str(), 1, 4096, res) ? log2IfPowerOfTwo(res) : -1;
                  // -1 stands for both refusals, out of range or not a power of two. For 32 the
                  // stored value is 5, not the side itself.
                  if (log < 0) return "a power of two from 1 to 4096";
                  options.faceResLog2 = log;
                  return "";
                });
  parser.option("--pattern", "P",
                "procedural texels at the surface point: checker (a 3D checker), noise (smooth "
                "noise) or both "
                "(the checker shaded by the noise; the default)",
                [&options](const std::string& text) {
                  return takeNamed(kPatterns, &NamedPattern::kind, text, options.pattern,
                                   "checker, noise or both");
                });
  parser.option("--scale", "S", "pattern cells across the mesh's largest side (default 6)",
                [&options](const std::string& text) {
                  return parseFloatArgument(text.c_str(), 1e-6f, 1e6f, options.patternScale)
                             ? ""
                             : "a number above 0";
                });
  parser.option(
      "--image", line.imagePath, "FILE",
      "take the texels from a PNG image through the OBJ's own UVs instead: converts a UV-mapped "
      "texture to Ptex (at most 16384 x 16384 pixels)");
  parser.option("--data-type", "T", "uint8, uint16, half or float (default uint8)",
                [&options](const std::string& text) {
                  return takeNamed(kDataTypes, &NamedDataType::type, text, options.dataType,
                                   "uint8, uint16, half or float");
                });
  parser.option(
      "--threads", "N",
      "threads that bake faces, 0 for one for each CPU this process may use (default 0); the file "
      "is the same whatever the count",
      [&options](const std::string& text) {
        // 0 is accepted and stored as it is; no CPU count is worked out here.
        return parseIntArgument(text.c_str(), 0, 1024, options.threads)
                   ? ""
                   : "a thread count from 0 (one per usable CPU) to 1024";
      });
  parser.flag("-q,--quiet", line.quiet, "print errors only: no notes, no progress");
  parser.footer(kFooter);

  const CommandLine::Outcome outcome = parser.parse(argc, argv);
  // Rules across options apply only to a run, so the done outcome needs no files. The chain
  // refuses at most once, for the first rule broken.
  if (outcome == CommandLine::Outcome::run) {
    // given tells a typed --pattern from the default one, which the value of options.pattern
    // cannot.
    if (!line.imagePath.empty() && parser.given("--pattern"))
      parser.refuse("--image and --pattern exclude each other");
    else if (files.size() == 2 && parser.given("--output"))
      parser.refuse("two outputs: " + files[1] + " and -o " + output);
    else if (files.size() == 1 && !parser.given("--output"))
      parser.refuse("expected a mesh file and an output file (OUTPUT.ptx or -o FILE)");
    else if (parser.given("--output") && output.empty())
      parser.refuse("-o needs a file name");
  }
  // outcome still holds what parse returned, so a refusal made above shows only in this text,
  // which must be read after the chain.
  problem = parser.problem();
  if (!problem.empty()) return CommandLine::Outcome::bad;
  if (outcome != CommandLine::Outcome::run) return outcome;
  // Replaces the default pattern; a clash with a typed --pattern was refused above.
  if (!line.imagePath.empty()) options.pattern = PatternKind::image;
  line.meshPath = files[0];
  // By now there are either two files, or one file and a non-empty -o, so the choice is
  // unambiguous.
  line.outputPath = files.size() == 2 ? files[1] : output;
  return outcome;
}

}  // namespace quilt
