#include "Preview.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "Camera.h"
#include "DeferredShading.h"
#include "DeliverableLocations.h"
#include "ExportedTriangles.h"
#include "HostLayout.h"
#include "MessagePrinter.h"
#include "ObjMesh.h"
#include "OutputFile.h"
#include "ParallelFor.h"
#include "PreviewImage.h"
#include "ProgressBar.h"
#include "ShaderSession.h"
#include "StandardErrorCapture.h"
#include "UvBuffer.h"

namespace quilt {

namespace {

// Enough batches for a smooth progress bar; few enough that starting the
// render threads again for each costs nothing worth counting.
constexpr int kProgressBatches = 8;

// The picture was written, but some samples could not be shaded or the
// texture could not be read in full.
constexpr int kShadingFailed = 3;

int fail(MessagePrinter& printer, const std::string& message, int status = 1) {
  printer.flush();
  std::fprintf(printer.stream(), "quilt-preview: %s\n", message.c_str());
  std::fflush(printer.stream());
  return status;
}

// The stream the preview's own messages go to, apart from the standard
// error that the shader's libraries print on (see StandardErrorCapture.h).
struct MessageStream {
  FILE* stream = ownMessageStream();
  ~MessageStream() {
    if (stream != stderr) std::fclose(stream);
  }
};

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

// Empty when the outputs are neither an input nor each other, else why not.
std::string outputClash(const PreviewCommandLine& line, const DeliverableLocations& deliverables) {
  const std::vector<std::string> inputs = {line.meshPath, line.ptexPath, deliverables.plugin, deliverables.shader,
                                           deliverables.declaration};
  for (const std::string* output : {&line.outputPath, &line.uvOutputPath}) {
    if (output->empty()) continue;
    const std::string input = inputNamedBy(*output, inputs);
    if (!input.empty()) return "the output " + *output + " is the input file " + input + "; choose another output file";
  }
  if (!line.uvOutputPath.empty() &&
      (line.uvOutputPath == line.outputPath || !inputNamedBy(line.uvOutputPath, {line.outputPath}).empty()))
    return "the picture and the UV buffer would both be written to " + line.outputPath;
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
  char text[512];
  std::snprintf(text, sizeof text,
                "wrote %s (%dx%d, %d samples a pixel): %lld samples shaded in %.3f s, %.2f M samples/s on "
                "%d threads; %.3f s with rasterising",
                line.outputPath.c_str(), line.width, line.height, line.samplesPerSide * line.samplesPerSide,
                static_cast<long long>(render.samples), render.shadeSeconds, rate / 1e6, threads,
                render.totalSeconds);
  printer.note(text);
}

// The mesh read, laid out by the plug-in in the host and exported.
bool layOutMesh(const PreviewCommandLine& line, const DeliverableLocations& deliverables, MessagePrinter& printer,
                ExportedTriangles& exported, int& polygonCount, std::string& error) {
  ObjMesh obj;
  std::string warnings;
  if (!loadObjMesh(line.meshPath, obj, error, &warnings)) return false;
  printReaderWarnings(line.meshPath, warnings, printer);
  mayaHost::MeshSnapshot laidOut;
  if (!layOutInHost(obj, hostNodeName(line.meshPath), deliverables.plugin,
                    [&printer](const mayaHost::Message& m) { printer.host(m); }, laidOut, error))
    return false;
  noteUnsupportedPolygons(laidOut, printer);
  exported = exportTriangles(laidOut);
  polygonCount = laidOut.polygonCount();
  return true;
}

// Rasterises the mesh through the default camera and has the shader shade
// every visible sample, with a progress bar for each on a terminal.
DeferredRender renderPicture(const PreviewCommandLine& line, const ExportedTriangles& exported, int threads,
                             bool showProgress, ShaderSession& shader, FILE* out, ShadingFailures& failures) {
  ProgressBar rasterBar("rasterising", int64_t(line.width) * line.height, out, showProgress);
  std::unique_ptr<ProgressBar> shadeBar;
  int64_t shadedSoFar = 0;
  RenderSettings settings;
  settings.samplesPerSide = line.samplesPerSide;
  settings.lighting = line.lighting;
  settings.threads = threads;
  settings.recordFirstSamples = !line.uvOutputPath.empty();
  settings.onProgress = [&rasterBar](int64_t pixels) { rasterBar.advance(pixels); };
  const ShadeBatch shadeBatch = [&shader, &failures, threads](const renderer::TexCoord* samples, miColor* colours,
                                                               size_t count) {
    StandardErrorCapture capture;
    const size_t failed = shader.shade(samples, colours, count, unsigned(threads)).failed;
    failures.printed += capture.finish();
    return failed;
  };
  const ShadeProgress onShaded = [&](int64_t done, int64_t total) {
    if (!shadeBar) {
      rasterBar.finish();
      shadeBar = std::make_unique<ProgressBar>("shading", total, out, showProgress);
    }
    shadeBar->advance(done - shadedSoFar);
    shadedSoFar = done;
  };
  const Camera camera = frameBounds(exported.bounds, line.width, line.height);
  DeferredRender render = renderDeferred(exported.triangles, camera, settings, shadeBatch,
                                         showProgress ? kProgressBatches : 1, onShaded);
  rasterBar.finish();
  if (shadeBar) shadeBar->finish();
  return render;
}

bool writePicture(const PreviewCommandLine& line, const DeferredRender& render, std::string& error) {
  if (!writeRenderPng(line.outputPath, render.image, error)) return false;
  return line.uvOutputPath.empty() || writeUvBuffer(line.uvOutputPath, firstSampleUvs(render.image), error);
}

}  // namespace

int runPreview(const PreviewCommandLine& line) {
  const MessageStream out;
  const bool terminal = isTerminal(out.stream);
  MessagePrinter printer(out.stream, terminal, line.quiet);
  const DeliverableLocations deliverables =
      findDeliverables({line.pluginPath, line.shaderLibraryPath, line.declarationPath});
  printer.note("plug-in " + deliverables.plugin + ", shader " + deliverables.shader + " (" +
               deliverables.declaration + ")");
  const std::string clash = outputClash(line, deliverables);
  if (!clash.empty()) return fail(printer, clash, 2);
  reportOversizeWritesAsErrors();

  std::string error;
  ExportedTriangles exported;
  int polygonCount = 0;
  if (!layOutMesh(line, deliverables, printer, exported, polygonCount, error)) return fail(printer, error);

  ShadingFailures failures;
  ShaderSession shader([&printer, &failures](renderer::Channel channel, const std::string& text) {
    if (failures.shading && channel != renderer::Channel::info && failures.firstRendererError.empty())
      failures.firstRendererError = text;
    printer.renderer(channel, text);
  });
  const ShaderSettings shaderSettings{line.ptexPath, line.filterType, line.filterWidth, line.filterBlur, line.lerp};
  if (!shader.start(deliverables.shader, deliverables.declaration, shaderSettings, error))
    return fail(printer, "the shader cannot start: " + error);
  checkFaceCount(line.ptexPath, polygonCount, printer);
  printer.flush();

  const int threads = line.threads > 0 ? line.threads : defaultThreadCount();
  failures.shading = true;
  const DeferredRender render =
      renderPicture(line, exported, threads, terminal && !line.quiet, shader, out.stream, failures);
  failures.shading = false;
  shader.stop();
  printer.flush();
  const bool damaged = reportShadingProblems(render, failures, printer);
  // The picture is written even then: it shows where.
  if (!writePicture(line, render, error)) return fail(printer, error);
  printSummary(line, render, threads, printer);
  return damaged ? kShadingFailed : 0;
}

}  // namespace quilt
