#include "PreviewCommandLine.h"

#include <cstring>
#include <vector>

#include "NumberArgument.h"

namespace quilt {

namespace {

// The Ptex library's filter types, by their type numbers.
const char* const kFilterNames[] = {"point",  "bilinear", "box",        "gaussian",
                                    "bicubic", "bspline",  "catmullrom", "mitchell"};
constexpr int kFilterCount = int(sizeof kFilterNames / sizeof kFilterNames[0]);

constexpr int kMaxImageSide = 16384;
constexpr int kMaxSamplesPerSide = 16;
constexpr int kMaxThreads = 1024;
constexpr float kMaxFilterExtent = 1000.0f;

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
  const char* x = std::strchr(text, 'x');
  if (!x) return false;
  const std::string widthText(text, x);
  return parseIntArgument(widthText.c_str(), 1, kMaxImageSide, width) &&
         parseIntArgument(x + 1, 1, kMaxImageSide, height);
}

// "--name value" or "--name=value" (and a short "-n value"): the value,
// advancing i past a separate one; null when argv[i] is not this option, ""
// when its value is missing.
const char* optionValue(const char* name, const char* shortName, int argc, const char* const* argv,
                        int& i) {
  const char* arg = argv[i];
  const size_t len = std::strlen(name);
  const bool isLong = std::strncmp(arg, name, len) == 0 && (arg[len] == '\0' || arg[len] == '=');
  const bool isShort = shortName && std::strcmp(arg, shortName) == 0;
  if (!isLong && !isShort) return nullptr;
  if (isLong && arg[len] == '=') return arg + len + 1;
  return i + 1 < argc ? argv[++i] : "";
}

std::string badValue(const char* option, const char* value, const char* expected) {
  if (!*value) return std::string(option) + " needs a value: " + expected;
  return std::string("bad value '") + value + "' for " + option + ": expected " + expected;
}

struct Switch {
  const char* name;
  const char* shortName;
  bool PreviewCommandLine::*field;
  bool value;
};
const Switch kSwitches[] = {
    {"--lerp", nullptr, &PreviewCommandLine::lerp, true},
    {"--no-lerp", nullptr, &PreviewCommandLine::lerp, false},
    {"--light", nullptr, &PreviewCommandLine::lighting, true},
    {"--no-light", nullptr, &PreviewCommandLine::lighting, false},
    {"--quiet", "-q", &PreviewCommandLine::quiet, true},
    {"--help", "-h", &PreviewCommandLine::help, true},
};

struct PathOption {
  const char* name;
  const char* shortName;
  std::string PreviewCommandLine::*field;
};
const PathOption kPathOptions[] = {
    {"--output", "-o", &PreviewCommandLine::outputPath},
    {"--uv-out", nullptr, &PreviewCommandLine::uvOutputPath},
    {"--plugin", nullptr, &PreviewCommandLine::pluginPath},
    {"--shader", nullptr, &PreviewCommandLine::shaderLibraryPath},
    {"--declaration", nullptr, &PreviewCommandLine::declarationPath},
};

// Applies the valued option at argv[i], if it is one. Returns true when it
// was, with `error` set when its value is bad.
bool applyValuedOption(int argc, const char* const* argv, int& i, PreviewCommandLine& line,
                       std::string& error) {
  // Errors name the option as it was typed.
  const std::string typed = std::string(argv[i]).substr(0, std::string(argv[i]).find('='));
  const char* option = typed.c_str();
  for (const PathOption& path : kPathOptions) {
    if (const char* value = optionValue(path.name, path.shortName, argc, argv, i)) {
      if (!*value) error = badValue(option, value, "a file name");
      line.*path.field = value;
      return true;
    }
  }
  const char* value = nullptr;
  if ((value = optionValue("--filter", nullptr, argc, argv, i))) {
    if (!parseFilter(value, line.filterType))
      error = badValue(option, value, "a filter name (see --help) or its number, 0 to 7");
  } else if ((value = optionValue("--width", nullptr, argc, argv, i))) {
    if (!parseFloatArgument(value, 0.0f, kMaxFilterExtent, line.filterWidth))
      error = badValue(option, value, "a filter width of 0 or more, in faces");
  } else if ((value = optionValue("--blur", nullptr, argc, argv, i))) {
    if (!parseFloatArgument(value, 0.0f, kMaxFilterExtent, line.filterBlur))
      error = badValue(option, value, "a blur of 0 or more, in faces");
  } else if ((value = optionValue("--size", nullptr, argc, argv, i))) {
    if (!parseSize(value, line.width, line.height))
      error = badValue(option, value, "WIDTHxHEIGHT in pixels, e.g. 800x600 (1 to 16384 each)");
  } else if ((value = optionValue("--samples", nullptr, argc, argv, i))) {
    if (!parseIntArgument(value, 1, kMaxSamplesPerSide, line.samplesPerSide))
      error = badValue(option, value, "samples along each side of a pixel, 1 to 16");
  } else if ((value = optionValue("--threads", nullptr, argc, argv, i))) {
    if (!parseIntArgument(value, 0, kMaxThreads, line.threads))
      error = badValue(option, value, "a thread count, 0 (one per usable CPU) to 1024");
  } else {
    return false;
  }
  return true;
}

}  // namespace

const char* filterTypeName(int filterType) {
  return filterType >= 0 && filterType < kFilterCount ? kFilterNames[filterType] : nullptr;
}

const char* previewUsageText() {
  return "usage: quilt-preview [options] MESH.obj TEXTURE.ptx\n"
         "\n"
         "Renders a polygon mesh with a Ptex texture to a PNG, the way the real tools\n"
         "would: the mesh goes into the modelling host, the quiltTiler plug-in lays\n"
         "each polygon out in its own UV tile, the laid-out UVs are read back as the\n"
         "host's export passes them, and the renderer runs the quiltShade shader once\n"
         "for every pixel sample, on every CPU it may use. The texture's faces must\n"
         "follow the mesh's polygon order (quilt-bake writes such files).\n"
         "\n"
         "shader parameters:\n"
         "  --filter F        filter type: point, bilinear, box, gaussian, bicubic,\n"
         "                    bspline, catmullrom, mitchell, or its number 0 to 7\n"
         "                    (default box)\n"
         "  --width W         filter width, in faces: the filter's footprint is W of a\n"
         "                    face across, whatever the face's size on screen\n"
         "                    (default 0.1)\n"
         "  --blur B          added to the footprint's width and height, in faces\n"
         "                    (default 0)\n"
         "  --lerp, --no-lerp interpolate between mip-map levels, or not (default not)\n"
         "\n"
         "picture:\n"
         "  -o, --output FILE the PNG to write (default quilt-preview.png)\n"
         "  --size WxH        picture size in pixels (default 800x600)\n"
         "  --samples N       N x N shading samples a pixel (default 2)\n"
         "  --light, --no-light\n"
         "                    a light at the camera over a little ambient light, or\n"
         "                    the texture's colours unlit (default lit)\n"
         "  --threads N       render threads, 0 for one for each CPU this process may\n"
         "                    use, as its CPU affinity says (default 0)\n"
         "  --uv-out FILE     also write, for every pixel, the UV its first sample was\n"
         "                    shaded at: a line \"quilt-uv W H\", then W x H pairs of\n"
         "                    little-endian 32-bit floats u, v, rows from the top, NaN\n"
         "                    where no polygon covers the sample\n"
         "\n"
         "deliverables (each also from the environment variable named):\n"
         "  --plugin FILE     the layout plug-in (QUILT_TILER_PLUGIN)\n"
         "  --shader FILE     the shader library (QUILT_SHADE_LIBRARY)\n"
         "  --declaration FILE\n"
         "                    the shader's declaration file (QUILT_SHADE_DECLARATION)\n"
         "  Without an option or a variable, the ones built or installed with this\n"
         "  program are used.\n"
         "\n"
         "  -q, --quiet       only warnings and errors: no progress bar, host messages\n"
         "                    or summary\n"
         "  -h, --help        print this help and exit\n"
         "\n"
         "examples:\n"
         "  quilt-bake mesh.obj mesh.ptx && quilt-preview -o mesh.png mesh.obj mesh.ptx\n"
         "  quilt-preview --filter bicubic --width 0.05 --size 1920x1080 --samples 3 \\\n"
         "                -o sharp.png mesh.obj mesh.ptx\n"
         "\n"
         "Messages of the host and the renderer go to the standard error, and so do\n"
         "the lines the Ptex library prints while the samples are shaded (marked\n"
         "\"standard error\"). A texture whose face count differs from the mesh's\n"
         "polygon count is reported, and the picture is rendered anyway. Samples the\n"
         "shader cannot shade, and texels the Ptex library cannot read (a damaged\n"
         "texture), show black; the preview says so and gives the first error. The\n"
         "picture and the UV buffer are written beside their final names and take\n"
         "them only when complete, so a failed write leaves an earlier file as it\n"
         "was; neither may name an input file.\n"
         "Exit status: 0 on success; 1 when the mesh, a deliverable or the picture\n"
         "cannot be read or written or the shader cannot start (the renderer's error\n"
         "is printed); 2 on a bad command line (also when an output names an input\n"
         "file); 3 when the picture was written but some samples could not be shaded\n"
         "or the texture could not be read in full.\n";
}

std::string parsePreviewCommandLine(int argc, const char* const* argv, PreviewCommandLine& line) {
  line = PreviewCommandLine();
  std::vector<const char*> operands;
  bool onlyOperands = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (onlyOperands || arg[0] != '-' || arg[1] == '\0') {
      operands.push_back(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      onlyOperands = true;
      continue;
    }
    bool known = false;
    for (const Switch& s : kSwitches) {
      if (std::strcmp(arg, s.name) == 0 || (s.shortName && std::strcmp(arg, s.shortName) == 0)) {
        line.*s.field = s.value;
        known = true;
      }
    }
    if (known) continue;
    std::string error;
    if (applyValuedOption(argc, argv, i, line, error)) {
      if (!error.empty()) return error;
      continue;
    }
    return std::string("unknown option '") + arg + "'";
  }
  if (line.help) return "";
  if (operands.size() != 2)
    return operands.size() < 2 ? "expected a mesh (.obj) and a Ptex file" : "too many file names";
  line.meshPath = operands[0];
  line.ptexPath = operands[1];
  return "";
}

}  // namespace quilt
