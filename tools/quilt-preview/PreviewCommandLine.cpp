/*
 * Turns argv into a PreviewCommandLine by binding every option to a field of it and letting
 * CommandLine do the parsing. Values with a range or a fixed set of names go through small parse
 * functions, which `taking` wraps so that a refused value answers with what was expected. The
 * parse writes straight into the caller's struct, so the fields count only when the outcome is
 * run. After the parse, path options given an empty value are refused, and then the one or two
 * file names are sorted into mesh and texture.
 */
#include "PreviewCommandLine.h"

#include <cstring>
#include <utility>
#include <vector>

#include "NumberArgument.h"

namespace quilt {

namespace {

// The Ptex library's filter types, by their type numbers.
const char* const kFilterNames[] = {"point",   "bilinear", "box",        "gaussian",
                                    "bicubic", "bspline",  "catmullrom", "mitchell"};
// Taken from the table, so parseFilter and filterTypeName follow it when a name is added. The help
// and error texts of --filter spell out the names and \"0 to 7\" by hand and must be changed with
// it.
constexpr int kFilterCount = int(sizeof kFilterNames / sizeof kFilterNames[0]);

// The limits on size, samples and threads are written out again in the option texts below (\"1 to
// 16384 each\", \"1 to 16\", \"to 1024\"), so change both together.
constexpr int kMaxImageSide = 16384;
constexpr int kMaxSamplesPerSide = 16;
constexpr int kMaxThreads = 1024;
constexpr float kMaxFilterExtent = 1000.0f;

// Names are tried first, then numbers: \"gaussian\" matches entry 3 and stores 3, as does \"3\".
// The comparison is case-sensitive, so \"Gaussian\" matches no name and is left to the number
// parser.
bool parseFilter(const char* text, int& filterType) {
  for (int i = 0; i < kFilterCount; ++i) {
    if (std::strcmp(text, kFilterNames[i]) == 0) {
      filterType = i;
      return true;
    }
  }
  return parseIntArgument(text, 0, kFilterCount - 1, filterType);
}

// "WxH", both whole numbers from 1 to kMaxImageSide.
bool parseSize(const char* text, int& width, int& height) {
  // Splits at the first lower-case x: \"1920x1080\" gives \"1920\" and \"1080\", while
  // \"800x600x2\" leaves \"600x2\" for the height.
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  // A copy, because the width ends at the x and not at a terminating null, which the number parser
  // needs.
  const std::string widthText(text, x);
  // The width is parsed first, so it may already be stored when the height is refused; neither
  // value is to be used after false.
  return parseIntArgument(widthText.c_str(), 1, kMaxImageSide, width) &&
         parseIntArgument(x + 1, 1, kMaxImageSide, height);
}

// A Take for a value that `parse` reads into `value`.
template <typename Parse, typename Value>
CommandLine::Take taking(Parse parse, Value& value, const char* expected) {
  // Holds `value` by reference and `expected` as a bare pointer, so both must live until the parse
  // is over. The callers below pass fields of the caller's struct and string literals.
  return [parse, &value, expected](const std::string& text) {
    // An empty answer means the value was taken; otherwise the answer says what was expected.
    return parse(text.c_str(), value) ? std::string() : std::string(expected);
  };
}

bool parseExtent(const char* text, float& value) {
  return parseFloatArgument(text, 0.0f, kMaxFilterExtent, value);
}
bool parseSamples(const char* text, int& value) {
  return parseIntArgument(text, 1, kMaxSamplesPerSide, value);
}
bool parseThreads(const char* text, int& value) {
  return parseIntArgument(text, 0, kMaxThreads, value);
}

const char* const kSummary =
    "Renders a polygon mesh with a Ptex texture to a PNG, the way the real tools would: the mesh "
    "goes\n"
    "into the modelling host, the quiltTiler plug-in lays each polygon out in its own UV tile, "
    "the\n"
    "laid-out UVs are read back as the host's export passes them, and the renderer runs the "
    "quiltShade\n"
    "shader once for every pixel sample, on every CPU it may use. The texture's faces must follow "
    "the\n"
    "mesh's polygon order (quilt-bake writes such files). Without MESH.obj the mesh is the one "
    "the\n"
    "texture carries in its meta data (PtexFaceVertCounts, PtexFaceVertIndices, PtexVertPositions, "
    "as\n"
    "quilt-bake and painting tools write them).";

// Repeats the environment variables that Preview.cpp looks up and the exit statuses of
// PreviewReport.h, so it has to change with them.
const char* const kFooter =
    "Deliverables: without an option or its environment variable (QUILT_TILER_PLUGIN,\n"
    "QUILT_SHADE_LIBRARY, QUILT_SHADE_DECLARATION), the ones built or installed with this program "
    "are\n"
    "used.\n"
    "\n"
    "examples:\n"
    "  quilt-bake mesh.obj mesh.ptx && quilt-preview -o mesh.png mesh.ptx\n"
    "  quilt-preview --filter bicubic --width 0.05 --size 1920x1080 --samples 3 \\\n"
    "                -o sharp.png mesh.obj mesh.ptx\n"
    "  quilt-preview -qo - mesh.ptx | display\n"
    "\n"
    "Messages of the host and the renderer go to the standard error, and so do the lines the Ptex\n"
    "library prints while the samples are shaded (marked \"standard error\"), and the progress: a "
    "bar\n"
    "on a terminal, a line every few seconds otherwise. A texture whose face count differs from "
    "the\n"
    "mesh's polygon count is reported, and the picture is rendered anyway. Samples the shader "
    "cannot\n"
    "shade, and texels the Ptex library cannot read (a damaged texture), show black; the preview "
    "says\n"
    "so and gives the first error. The picture and the UV buffer are written beside their final "
    "names\n"
    "and take them only when complete, so a failed write leaves an earlier file as it was; neither "
    "may\n"
    "name an input file.\n"
    "Exit status: 0 on success; 1 when the mesh, a deliverable or the picture cannot be read or "
    "written,\n"
    "the mesh in the texture is not valid, or the shader cannot start (the renderer's error is\n"
    "printed); 2 on a bad command line (also when an output names an input file, standard output "
    "is a\n"
    "terminal, or the texture alone is given and carries no mesh); 3 when the picture was written "
    "but\n"
    "some samples could not be shaded or the texture could not be read in full.";

}  // namespace

// The inverse of the name lookup in parseFilter: 2 gives \"box\", while -1 and 8 give null, so a
// caller with an unchecked number must test the result.
const char* filterTypeName(int filterType) {
  return filterType >= 0 && filterType < kFilterCount ? kFilterNames[filterType] : nullptr;
}

// The order matters: defaults, bindings, parse, the check for empty paths, and only then the file
// names.
CommandLine::Outcome parsePreviewCommandLine(int argc, const char* const* argv,
                                             PreviewCommandLine& line, std::string& problem) {
  // Puts back the defaults, so nothing from an earlier use of the struct survives. It must come
  // before the parse, which overwrites only the fields whose options are given.
  line = PreviewCommandLine();
  std::vector<std::string> files;
  // The version is joined on as an adjacent literal, so QUILT_VERSION must expand to a string
  // literal.
  CommandLine parser("quilt-preview", "[options] [MESH.obj] TEXTURE.ptx", kSummary,
                     "quilt-preview (quilt) " QUILT_VERSION);
  parser.positionals("files", files, 1, 2,
                     "the mesh (optional when the texture carries one) and the Ptex texture");
  // The shader's parameters.
  parser.option(
      "--filter", "F",
      "filter type: point, bilinear, box, gaussian, bicubic, bspline, catmullrom, mitchell, or its "
      "number 0 to 7 (default box)",
      taking(parseFilter, line.filterType, "a filter name (see --help) or its number, 0 to 7"));
  parser.option("--width", "W",
                "filter width, in faces: the filter's footprint is W of a face across, whatever "
                "the face's size "
                "on screen (default 0.1)",
                taking(parseExtent, line.filterWidth, "a filter width of 0 or more, in faces"));
  parser.option("--blur", "B", "added to the footprint's width and height, in faces (default 0)",
                taking(parseExtent, line.filterBlur, "a blur of 0 or more, in faces"));
  parser.flag("--lerp,!--no-lerp", line.lerp,
              "interpolate between mip-map levels, or not (default not)");
  // The picture.
  parser.option("-o,--output", line.outputPath, "FILE",
                "the PNG to write (default quilt-preview.png); '-' writes it to standard output");
  // Has its own lambda because one value fills two fields, while `taking` handles one.
  parser.option(
      "--size", "WxH", "picture size in pixels (default 800x600)",
      [&line](const std::string& text) {
        return parseSize(text.c_str(), line.width, line.height)
                   ? std::string()
                   : std::string("WIDTHxHEIGHT in pixels, e.g. 800x600 (1 to 16384 each)");
      });
  // The count is per side, so the work grows with its square: 3 means 9 samples a pixel, and the
  // limit of 16 means 256.
  parser.option(
      "--samples", "N", "N x N shading samples a pixel (default 2)",
      taking(parseSamples, line.samplesPerSide, "samples along each side of a pixel, 1 to 16"));
  parser.flag("--light,!--no-light", line.lighting,
              "a light at the camera over a little ambient light, or the texture's colours unlit "
              "(default lit)");
  // The 0 is kept in the struct; runPreview replaces it with defaultThreadCount() when it picks
  // the render threads.
  parser.option(
      "--threads", "N",
      "render threads, 0 for one for each CPU this process may use, as its CPU affinity says "
      "(default 0)",
      taking(parseThreads, line.threads, "a thread count, 0 (one per usable CPU) to 1024"));
  parser.option("--uv-out", line.uvOutputPath, "FILE",
                "also write, for every pixel, the UV its first sample was shaded at: a line "
                "\"quilt-uv W H\", "
                "then W x H pairs of little-endian 32-bit floats u, v, rows from the top, NaN "
                "where no polygon "
                "covers the sample ('-': standard output)");
  // Where the deliverables are.
  parser.option("--plugin", line.pluginPath, "FILE",
                "the layout plug-in (else $QUILT_TILER_PLUGIN)");
  // When not given, the path stays empty, and findDeliverables in Preview.cpp looks to the
  // environment variable and the defaults.
  parser.option("--shader", line.shaderLibraryPath, "FILE",
                "the shader library (else $QUILT_SHADE_LIBRARY)");
  parser.option("--declaration", line.declarationPath, "FILE",
                "the shader's declaration file (else $QUILT_SHADE_DECLARATION)");
  parser.flag("-q,--quiet", line.quiet,
              "only warnings and errors: no progress, host messages or summary");
  parser.flag("-v,--verbose", line.verbose,
              "also show the host's per-face progress lines (\"Done i of n faces.\"), which "
              "otherwise only move "
              "the progress");
  parser.footer(kFooter);

  const CommandLine::Outcome outcome = parser.parse(argc, argv);
  if (outcome == CommandLine::Outcome::run) {
    // Emptiness alone proves nothing, since most of these paths are empty by default. Without this
    // check an empty --uv-out would silently mean no UV buffer, and an empty --plugin would read
    // as not given.
    const std::pair<const char*, const std::string*> paths[] = {
        {"--output", &line.outputPath},
        {"--uv-out", &line.uvOutputPath},
        {"--plugin", &line.pluginPath},
        {"--shader", &line.shaderLibraryPath},
        {"--declaration", &line.declarationPath}};
    for (const auto& [option, value] : paths) {
      if (parser.given(option) && value->empty()) {
        parser.refuse(std::string(option) + " needs a file name");
        // One refusal is enough; the first empty path in table order is the one reported.
        break;
      }
    }
  }
  // Read after the loop, so that it covers a refusal made there as well as a failure of the parse
  // itself.
  problem = parser.problem();
  // `outcome` was fixed before the empty paths were refused and may still say run, so the problem
  // text decides.
  if (!problem.empty()) return CommandLine::Outcome::bad;
  // Must come before the file names are used: after --help or --version there may be none, and
  // back() on an empty vector is undefined.
  if (outcome != CommandLine::Outcome::run) return outcome;
  // The texture is the last name in either form: \"mesh.obj mesh.ptx\" gives both, while
  // \"mesh.ptx\" alone leaves meshPath empty, which tells layOutPreviewMesh to use the mesh in the
  // texture.
  line.meshPath = files.size() == 2 ? files[0] : "";
  line.ptexPath = files.back();
  return outcome;
}

}  // namespace quilt
