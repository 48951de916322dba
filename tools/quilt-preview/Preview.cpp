#include "Preview.h"

#include <cstdio>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "Camera.h"
#include "DeferredShading.h"
#include "DeliverableLocation.h"
#include "ExportedTriangles.h"
#include "HostLayout.h"
#include "MeshMetaData.h"
#include "MessagePrinter.h"
#include "ObjMesh.h"
#include "OutputFile.h"
#include "ParallelFor.h"
#include "PreviewImage.h"
#include "ProgressReport.h"
#include "ReadErrors.h"
#include "ShaderSession.h"
#include "StandardErrorCapture.h"
#include "UvBuffer.h"

namespace quilt {

namespace {

// Enough batches for a smooth progress bar; few enough that starting the
// render threads again for each costs nothing worth counting.
constexpr int kProgressBatches = 8;

constexpr int kFailure = 1;
constexpr int kBadCommandLine = 2;
// The picture was written, but some samples could not be shaded or the
// texture could not be read in full.
constexpr int kShadingFailed = 3;

const char* const kStandardOutput = "standard output";

bool toStandardOutput(const std::string& path) { return path == "-"; }

// The stream the preview's own messages go to, apart from the standard
// error that the shader's libraries print on (see StandardErrorCapture.h).
struct MessageStream {
  FILE* stream = ownMessageStream();
  ~MessageStream() {
    if (stream != stderr) std::fclose(stream);
  }
};

// What the preview says, and how far it has got, on its message stream:
// messages go above the progress bar.
class Report {
 public:
  Report(FILE* out, bool quiet)
      : progress(out, "quilt-preview", isTerminal(out), !quiet), printer(out, isTerminal(out), quiet, &progress) {}

  // Ends the progress and says why the preview stops.
  int fail(const std::string& message, int status = kFailure) {
    progress.finish();
    printer.error(message);
    return status;
  }
  // A part of the work with `total` units, or without a count (-1).
  void begin(const std::string& label, int64_t total = -1) {
    printer.flush();
    if (total < 0) progress.step(label);
    else progress.stage(label, total);
  }

  ProgressReport progress;
  MessagePrinter printer;
};

struct DeliverableLocations {
  std::string plugin;       // libquiltTiler.so
  std::string shader;       // libquiltShade.so
  std::string declaration;  // quiltShade.mi
};

DeliverableLocations findDeliverables(const PreviewCommandLine& line) {
  const auto locate = [](const std::string& given, const DeliverableDefaults& defaults) {
    return locateDeliverable(given, defaults, QUILT_PREVIEW_BUILD_FOLDER);
  };
  return {locate(line.pluginPath, {"QUILT_TILER_PLUGIN", QUILT_PREVIEW_BUILT_PLUGIN, QUILT_PREVIEW_INSTALLED_PLUGIN}),
          locate(line.shaderLibraryPath,
                 {"QUILT_SHADE_LIBRARY", QUILT_PREVIEW_BUILT_SHADER, QUILT_PREVIEW_INSTALLED_SHADER}),
          locate(line.declarationPath, {"QUILT_SHADE_DECLARATION", QUILT_PREVIEW_BUILT_DECLARATION,
                                        QUILT_PREVIEW_INSTALLED_DECLARATION})};
}

// Why samples failed: what a library printed while they were shaded, else
// the renderer's first error message then.
struct ShadingFailures {
  std::string printed;          // the standard error during shading
  std::string firstRendererError;
  bool shading = false;         // whether renderer messages now come from samples
};

std::string firstLine(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find('\n', begin);
  if (end == std::string::npos) end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

// Empty when the outputs are neither an input nor each other, and standard
// output, if one of them, is no terminal; else why not.
std::string outputClash(const PreviewCommandLine& line, const DeliverableLocations& deliverables) {
  const std::vector<std::string> inputs = {line.meshPath, line.ptexPath, deliverables.plugin, deliverables.shader,
                                           deliverables.declaration};
  for (const std::string* output : {&line.outputPath, &line.uvOutputPath}) {
    if (output->empty()) continue;
    if (toStandardOutput(*output)) {
      if (isTerminal(stdout))
        return "standard output is a terminal: redirect it to a file or a pipe, or name an output file";
      continue;
    }
    const std::string input = inputNamedBy(*output, inputs);
    if (!input.empty()) return "the output " + *output + " is the input file " + input + "; choose another output file";
  }
  if (!line.uvOutputPath.empty() &&
      (line.uvOutputPath == line.outputPath ||
       (!toStandardOutput(line.outputPath) && !inputNamedBy(line.uvOutputPath, {line.outputPath}).empty())))
    return "the picture and the UV buffer would both be written to " +
           (toStandardOutput(line.outputPath) ? std::string(kStandardOutput) : line.outputPath);
  return "";
}

// The texture should have one face per polygon; the picture is still made
// when it does not, so the user sees which polygons are off.
void checkFaceCount(const std::string& ptexPath, int polygonCount, MessagePrinter& printer) {
  Ptex::String error;
  PtexTexture* texture = PtexTexture::open(ptexPath.c_str(), error);
  if (!texture) return;  // the shader has opened it; nothing to add
  const int faces = texture->numFaces();
  texture->release();
  if (faces == polygonCount) return;
  char text[512];
  if (faces < polygonCount) {
    std::snprintf(text, sizeof text,
                  "%s has %d faces but the mesh has %d polygons: polygons %d and up have no face and show black",
                  ptexPath.c_str(), faces, polygonCount, faces);
  } else {
    std::snprintf(text, sizeof text,
                  "%s has %d faces but the mesh has %d polygons: the texture may be for another mesh",
                  ptexPath.c_str(), faces, polygonCount);
  }
  printer.warning(text);
}

void noteUnsupportedPolygons(const mayaHost::MeshSnapshot& mesh, MessagePrinter& printer) {
  int count = 0;
  for (int p = 0; p < mesh.polygonCount(); ++p) count += mesh.cornerCount(p) > 4;
  if (count == 0) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "%d polygon%s more than 4 corners: the layout gives %s no tile, so %s whatever %s UVs "
                "point at",
                count, count == 1 ? " has" : "s have", count == 1 ? "it" : "them", count == 1 ? "it shows" : "they show",
                count == 1 ? "its" : "their");
  printer.warning(text);
}

// The OBJ reader's warnings, a line each, without its stray punctuation lines.
void printReaderWarnings(const std::string& meshPath, const std::string& warnings, MessagePrinter& printer) {
  size_t start = 0;
  while (start < warnings.size()) {
    size_t end = warnings.find('\n', start);
    if (end == std::string::npos) end = warnings.size();
    const std::string text = warnings.substr(start, end - start);
    if (text.find_first_not_of(" .\t\r") != std::string::npos) printer.warning(meshPath + ": " + text);
    start = end + 1;
  }
}

// The lines a library printed while the samples were shaded (the first
// kMaxPrintedLines of them), and, when samples failed or the texture could
// not be read in full, what and the first error. True when there was such a
// problem.
constexpr int kMaxPrintedLines = 20;

bool reportShadingProblems(const DeferredRender& render, const ShadingFailures& failures, MessagePrinter& printer) {
  int lines = 0;
  for (size_t start = 0; start < failures.printed.size();) {
    size_t end = failures.printed.find('\n', start);
    if (end == std::string::npos) end = failures.printed.size();
    const std::string text = failures.printed.substr(start, end - start);
    if (!firstLine(text).empty() && ++lines <= kMaxPrintedLines) printer.standardError(text);
    start = end + 1;
  }
  if (lines > kMaxPrintedLines) printer.standardError("... and " + std::to_string(lines - kMaxPrintedLines) + " more lines");
  if (render.failedSamples == 0 && lines == 0) return false;
  std::string reason = firstLine(failures.printed);
  if (reason.empty()) reason = firstLine(failures.firstRendererError);
  if (reason.empty()) reason = "the shader gave none";
  char text[1024];
  if (render.failedSamples > 0)
    std::snprintf(text, sizeof text, "%zu of %lld samples could not be shaded and show black; the first error: %s",
                  render.failedSamples, static_cast<long long>(render.samples), reason.c_str());
  else
    std::snprintf(text, sizeof text,
                  "the texture could not be read in full (%d error%s while shading): what could not be read shows "
                  "black; the first error: %s",
                  lines, lines == 1 ? "" : "s", reason.c_str());
  printer.warning(text);
  return true;
}

void printSummary(const PreviewCommandLine& line, const DeferredRender& render, int threads,
                  MessagePrinter& printer) {
  const double rate = render.shadeSeconds > 0 ? double(render.samples) / render.shadeSeconds : 0.0;
  const std::string written = toStandardOutput(line.outputPath) ? "the picture to standard output" : line.outputPath;
  char text[512];
  std::snprintf(text, sizeof text,
                "wrote %s (%dx%d, %d samples a pixel): %lld samples shaded in %.3f s, %.2f M samples/s on "
                "%d threads; %.3f s with rasterising",
                written.c_str(), line.width, line.height, line.samplesPerSide * line.samplesPerSide,
                static_cast<long long>(render.samples), render.shadeSeconds, rate / 1e6, threads,
                render.totalSeconds);
  printer.note(text);
}

// The mesh the texture carries in its meta data. 0, or the exit status
// after saying why there is none.
int readCarriedMesh(const std::string& ptexPath, Report& report, ObjMesh& mesh) {
  ReadErrors errors;
  PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, nullptr, &errors));
  Ptex::String openError;
  PtexPtr<PtexTexture> texture(cache->get(ptexPath.c_str(), openError));
  if (!texture) return report.fail(oneLine(openError.empty() ? "cannot open " + ptexPath : openError.c_str()));
  std::string error;
  const CarriedMesh carried = readMeshMetaData(*texture->getMetaData(), mesh, error);
  if (errors.any()) return report.fail(oneLine(errors.first()));
  if (carried == CarriedMesh::none)
    return report.fail(ptexPath + " carries no mesh in its meta data (" + kFaceVertCountsKey + ", " +
                           kFaceVertIndicesKey + ", " + kVertPositionsKey +
                           "): name the mesh before it, as in quilt-preview [options] MESH.obj " + ptexPath,
                       kBadCommandLine);
  if (carried == CarriedMesh::bad) return report.fail(ptexPath + ": the mesh in its meta data is not valid: " + error);
  return 0;
}

// The layout's per-face progress line ("Done i of n faces."): its i.
bool faceProgressIndex(const mayaHost::Message& message, int& index) {
  if (message.kind != mayaHost::MessageKind::info) return false;
  int count = 0, end = 0;
  return std::sscanf(message.text.c_str(), "Done %d of %d faces.%n", &index, &count, &end) == 2 && end > 0 &&
         size_t(end) == message.text.size();
}

// The mesh read (from the OBJ, or from the texture when there is no OBJ),
// laid out by the plug-in in the host and exported. 0, or the exit status
// after saying why not. Without --verbose the layout's per-face progress
// lines move the progress instead of being shown.
int layOutMesh(const PreviewCommandLine& line, const DeliverableLocations& deliverables, Report& report,
               ExportedTriangles& exported, int& polygonCount) {
  const bool fromTexture = line.meshPath.empty();
  const std::string& source = fromTexture ? line.ptexPath : line.meshPath;
  report.begin(fromTexture ? "reading the mesh in " + source : "reading " + source);
  ObjMesh obj;
  std::string error;
  if (fromTexture) {
    if (const int status = readCarriedMesh(source, report, obj)) return status;
  } else {
    std::string warnings;
    if (!loadObjMesh(source, obj, error, &warnings)) return report.fail(error);
    printReaderWarnings(source, warnings, report.printer);
  }

  if (line.verbose) report.progress.finish();
  else report.begin("laying the mesh out in the host", obj.polygonCount());
  int shownIndex = 0;
  const HostMessageSink sink = [&](const mayaHost::Message& message) {
    int index = 0;
    if (line.verbose || !faceProgressIndex(message, index)) return report.printer.host(message);
    report.progress.advance(index - shownIndex);
    shownIndex = index;
  };
  mayaHost::MeshSnapshot laidOut;
  if (!layOutInHost(obj, hostNodeName(source), deliverables.plugin, sink, laidOut, error)) return report.fail(error);
  noteUnsupportedPolygons(laidOut, report.printer);
  exported = exportTriangles(laidOut);
  polygonCount = laidOut.polygonCount();
  return 0;
}

// Rasterises the mesh through the default camera and has the shader shade
// every visible sample, with the progress of each.
DeferredRender renderPicture(const PreviewCommandLine& line, const ExportedTriangles& exported, int threads,
                             ShaderSession& shader, Report& report, ShadingFailures& failures) {
  report.begin("rasterising", int64_t(line.width) * line.height);
  int64_t shadedSoFar = -1;
  RenderSettings settings;
  settings.samplesPerSide = line.samplesPerSide;
  settings.lighting = line.lighting;
  settings.threads = threads;
  settings.recordFirstSamples = !line.uvOutputPath.empty();
  settings.onProgress = [&report](int64_t pixels) { report.progress.advance(pixels); };
  const ShadeBatch shadeBatch = [&shader, &failures, threads](const renderer::TexCoord* samples, miColor* colours,
                                                               size_t count) {
    StandardErrorCapture capture;
    const size_t failed = shader.shade(samples, colours, count, unsigned(threads)).failed;
    failures.printed += capture.finish();
    return failed;
  };
  const ShadeProgress onShaded = [&](int64_t done, int64_t total) {
    if (shadedSoFar < 0) {
      report.begin("shading", total);
      shadedSoFar = 0;
    }
    report.progress.advance(done - shadedSoFar);
    shadedSoFar = done;
  };
  const Camera camera = frameBounds(exported.bounds, line.width, line.height);
  const int batches = line.quiet ? 1 : kProgressBatches;
  return renderDeferred(exported.triangles, camera, settings, shadeBatch, batches, onShaded);
}

bool writePicture(const PreviewCommandLine& line, const DeferredRender& render, std::string& error) {
  const bool pictureWritten = toStandardOutput(line.outputPath)
                                  ? writePng(stdout, kStandardOutput, toRgbaImage(render.image), error)
                                  : writeRenderPng(line.outputPath, render.image, error);
  if (!pictureWritten) return false;
  if (line.uvOutputPath.empty()) return true;
  const UvBuffer uvs = firstSampleUvs(render.image);
  return toStandardOutput(line.uvOutputPath) ? writeUvBuffer(stdout, kStandardOutput, uvs, error)
                                             : writeUvBuffer(line.uvOutputPath, uvs, error);
}

}  // namespace

int runPreview(const PreviewCommandLine& line) {
  const MessageStream out;
  Report report(out.stream, line.quiet);
  MessagePrinter& printer = report.printer;
  const DeliverableLocations deliverables = findDeliverables(line);
  printer.note("plug-in " + deliverables.plugin + ", shader " + deliverables.shader + " (" +
               deliverables.declaration + ")");
  const std::string clash = outputClash(line, deliverables);
  if (!clash.empty()) return report.fail(clash, kBadCommandLine);
  reportOversizeWritesAsErrors();

  ExportedTriangles exported;
  int polygonCount = 0;
  if (const int status = layOutMesh(line, deliverables, report, exported, polygonCount)) return status;

  ShadingFailures failures;
  ShaderSession shader([&printer, &failures](renderer::Channel channel, const std::string& text) {
    if (failures.shading && channel != renderer::Channel::info && failures.firstRendererError.empty())
      failures.firstRendererError = text;
    printer.renderer(channel, text);
  });
  report.begin("starting the shader");
  const ShaderSettings shaderSettings{line.ptexPath, line.filterType, line.filterWidth, line.filterBlur, line.lerp};
  std::string error;
  if (!shader.start(deliverables.shader, deliverables.declaration, shaderSettings, error))
    return report.fail("the shader cannot start: " + error);
  checkFaceCount(line.ptexPath, polygonCount, printer);

  const int threads = line.threads > 0 ? line.threads : defaultThreadCount();
  failures.shading = true;
  const DeferredRender render = renderPicture(line, exported, threads, shader, report, failures);
  failures.shading = false;
  report.begin("finishing the shader");
  shader.stop();
  const bool damaged = reportShadingProblems(render, failures, printer);
  // The picture is written even then: it shows where.
  report.begin(toStandardOutput(line.outputPath) ? "writing the picture to standard output"
                                                 : "writing " + line.outputPath);
  if (!writePicture(line, render, error)) return report.fail(error);
  report.progress.finish();
  printSummary(line, render, threads, printer);
  return damaged ? kShadingFailed : 0;
}

}  // namespace quilt
