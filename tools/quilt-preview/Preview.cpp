#include "Preview.h"

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include <Ptexture.h>

#include "Camera.h"
#include "DeferredShading.h"
#include "DeliverableLocation.h"
#include "ExportedTriangles.h"
#include "OutputFile.h"
#include "ParallelFor.h"
#include "PreviewImage.h"
#include "PreviewMesh.h"
#include "PreviewReport.h"
#include "ShaderSession.h"
#include "ShaderStartAhead.h"
#include "StandardErrorCapture.h"
#include "UvBuffer.h"

namespace quilt {

namespace {

// Enough batches for a smooth progress bar; few enough that starting the
// render threads again for each costs nothing worth counting.
constexpr int kProgressBatches = 8;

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

struct DeliverableLocations {
  std::string plugin;       // libquiltTiler.so
  std::string shader;       // libquiltShade.so
  std::string declaration;  // quiltShade.mi
};

DeliverableLocations findDeliverables(const PreviewCommandLine& line) {
  const auto locate = [](const std::string& given, const DeliverableDefaults& defaults) {
    return locateDeliverable(given, defaults, QUILT_PREVIEW_BUILD_FOLDER);
  };
  return {locate(line.pluginPath, {"QUILT_TILER_PLUGIN", QUILT_PREVIEW_BUILT_PLUGIN,
                                   QUILT_PREVIEW_INSTALLED_PLUGIN}),
          locate(line.shaderLibraryPath, {"QUILT_SHADE_LIBRARY", QUILT_PREVIEW_BUILT_SHADER,
                                          QUILT_PREVIEW_INSTALLED_SHADER}),
          locate(line.declarationPath, {"QUILT_SHADE_DECLARATION", QUILT_PREVIEW_BUILT_DECLARATION,
                                        QUILT_PREVIEW_INSTALLED_DECLARATION})};
}

// Why samples failed: what a library printed while they were shaded, else
// the renderer's first error message then.
struct ShadingFailures {
  std::string printed;  // the standard error during shading
  std::string firstRendererError;
  bool shading = false;  // whether renderer messages now come from samples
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
  const std::vector<std::string> inputs = {line.meshPath, line.ptexPath, deliverables.plugin,
                                           deliverables.shader, deliverables.declaration};
  for (const std::string* output : {&line.outputPath, &line.uvOutputPath}) {
    if (output->empty()) continue;
    if (toStandardOutput(*output)) {
      if (isTerminal(stdout))
        return "standard output is a terminal: redirect it to a file or a pipe, or name an output "
               "file";
      continue;
    }
    const std::string input = inputNamedBy(*output, inputs);
    if (!input.empty())
      return "the output " + *output + " is the input file " + input +
             "; choose another output file";
  }
  if (!line.uvOutputPath.empty() && (line.uvOutputPath == line.outputPath ||
                                     (!toStandardOutput(line.outputPath) &&
                                      !inputNamedBy(line.uvOutputPath, {line.outputPath}).empty())))
    return "the picture and the UV buffer would both be written to " +
           (toStandardOutput(line.outputPath) ? std::string(kStandardOutput) : line.outputPath);
  return "";
}

// The number of faces of the texture, -1 when it cannot be opened (the
// shader says why). Read while the mesh is read and laid out: opening reads
// every face's header.
int textureFaceCount(const std::string& ptexPath) {
  Ptex::String error;
  PtexTexture* texture = PtexTexture::open(ptexPath.c_str(), error);
  if (!texture) return -1;
  const int faces = texture->numFaces();
  texture->release();
  return faces;
}

// The texture should have one face per polygon; the picture is still made
// when it does not, so the user sees which polygons are off.
void checkFaceCount(const std::string& ptexPath, int faces, int polygonCount,
                    MessagePrinter& printer) {
  if (faces < 0 || faces == polygonCount) return;
  char text[512];
  if (faces < polygonCount) {
    std::snprintf(text, sizeof text,
                  "%s has %d faces but the mesh has %d polygons: polygons %d and up have no face "
                  "and show black",
                  ptexPath.c_str(), faces, polygonCount, faces);
  } else {
    std::snprintf(
        text, sizeof text,
        "%s has %d faces but the mesh has %d polygons: the texture may be for another mesh",
        ptexPath.c_str(), faces, polygonCount);
  }
  printer.warning(text);
}

// The lines a library printed while the samples were shaded (the first
// kMaxPrintedLines of them), and, when samples failed or the texture could
// not be read in full, what and the first error. True when there was such a
// problem.
constexpr int kMaxPrintedLines = 20;

bool reportShadingProblems(const DeferredRender& render, const ShadingFailures& failures,
                           MessagePrinter& printer) {
  int lines = 0;
  for (size_t start = 0; start < failures.printed.size();) {
    size_t end = failures.printed.find('\n', start);
    if (end == std::string::npos) end = failures.printed.size();
    const std::string text = failures.printed.substr(start, end - start);
    if (!firstLine(text).empty() && ++lines <= kMaxPrintedLines) printer.standardError(text);
    start = end + 1;
  }
  if (lines > kMaxPrintedLines)
    printer.standardError("... and " + std::to_string(lines - kMaxPrintedLines) + " more lines");
  if (render.failedSamples == 0 && lines == 0) return false;
  std::string reason = firstLine(failures.printed);
  if (reason.empty()) reason = firstLine(failures.firstRendererError);
  if (reason.empty()) reason = "the shader gave none";
  char text[1024];
  if (render.failedSamples > 0)
    std::snprintf(text, sizeof text,
                  "%zu of %lld samples could not be shaded and show black; the first error: %s",
                  render.failedSamples, static_cast<long long>(render.samples), reason.c_str());
  else
    std::snprintf(text, sizeof text,
                  "the texture could not be read in full (%d error%s while shading): what could "
                  "not be read shows "
                  "black; the first error: %s",
                  lines, lines == 1 ? "" : "s", reason.c_str());
  printer.warning(text);
  return true;
}

void printSummary(const PreviewCommandLine& line, const DeferredRender& render, int threads,
                  MessagePrinter& printer) {
  const double rate = render.shadeSeconds > 0 ? double(render.samples) / render.shadeSeconds : 0.0;
  const std::string written =
      toStandardOutput(line.outputPath) ? "the picture to standard output" : line.outputPath;
  char text[512];
  std::snprintf(
      text, sizeof text,
      "wrote %s (%dx%d, %d samples a pixel): %lld samples shaded in %.3f s, %.2f M samples/s on "
      "%d threads; %.3f s with rasterising",
      written.c_str(), line.width, line.height, line.samplesPerSide * line.samplesPerSide,
      static_cast<long long>(render.samples), render.shadeSeconds, rate / 1e6, threads,
      render.totalSeconds);
  printer.note(text);
}

// Rasterises the mesh through the default camera and has the shader shade
// every visible sample, with the progress of each.
DeferredRender renderPicture(const PreviewCommandLine& line, const ExportedTriangles& exported,
                             int threads, ShaderSession& shader, PreviewReport& report,
                             ShadingFailures& failures) {
  report.begin("rasterising", int64_t(line.width) * line.height);
  int64_t shadedSoFar = -1;
  RenderSettings settings;
  settings.samplesPerSide = line.samplesPerSide;
  settings.lighting = line.lighting;
  settings.threads = threads;
  settings.recordFirstSamples = !line.uvOutputPath.empty();
  settings.onProgress = [&report](int64_t pixels) { report.progress.advance(pixels); };
  const ShadeBatch shadeBatch = [&shader, &failures, threads](const renderer::TexCoord* samples,
                                                              miColor* colours, size_t count) {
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

bool writePicture(const PreviewCommandLine& line, const DeferredRender& render,
                  std::string& error) {
  const bool pictureWritten =
      toStandardOutput(line.outputPath)
          ? writePng(stdout, kStandardOutput, toRgbaImage(render.image, line.threads), error,
                     line.threads)
          : writeRenderPng(line.outputPath, render.image, error, line.threads);
  if (!pictureWritten) return false;
  if (line.uvOutputPath.empty()) return true;
  const UvBuffer uvs = firstSampleUvs(render.image);
  return toStandardOutput(line.uvOutputPath) ? writeUvBuffer(stdout, kStandardOutput, uvs, error)
                                             : writeUvBuffer(line.uvOutputPath, uvs, error);
}

}  // namespace

int runPreview(const PreviewCommandLine& line) {
  const MessageStream out;
  PreviewReport report(out.stream, line.quiet);
  MessagePrinter& printer = report.printer;
  const DeliverableLocations deliverables = findDeliverables(line);
  printer.note("plug-in " + deliverables.plugin + ", shader " + deliverables.shader + " (" +
               deliverables.declaration + ")");
  const std::string clash = outputClash(line, deliverables);
  if (!clash.empty()) return report.fail(clash, kPreviewBadCommandLine);
  reportOversizeWritesAsErrors();
  // On a thread of its own, or (when none can be started) here when asked.
  std::future<int> textureFaces =
      std::async(std::launch::async | std::launch::deferred, textureFaceCount, line.ptexPath);

  ShadingFailures failures;
  HeldRendererMessages shaderMessages(
      [&printer, &failures](renderer::Channel channel, const std::string& text) {
        if (failures.shading && channel != renderer::Channel::info &&
            failures.firstRendererError.empty())
          failures.firstRendererError = text;
        printer.renderer(channel, text);
      });
  ShaderSession shader(shaderMessages.sink());
  // The shader starts while the mesh is laid out; it has its say afterwards.
  const ShaderSettings shaderSettings{line.ptexPath, line.filterType, line.filterWidth,
                                      line.filterBlur, line.lerp};
  ShaderStartAhead shaderStart(shader, deliverables.shader, deliverables.declaration,
                               shaderSettings, out.stream != stderr);

  ExportedTriangles exported;
  int polygonCount = 0;
  if (const int status =
          layOutPreviewMesh(line, deliverables.plugin, report, exported, polygonCount))
    return status;

  report.begin("starting the shader");
  std::string error;
  const bool shaderStarted = shaderStart.finish(error);
  shaderMessages.release();
  if (!shaderStarted) return report.fail("the shader cannot start: " + error);
  checkFaceCount(line.ptexPath, textureFaces.get(), polygonCount, printer);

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
  return damaged ? kPreviewShadingFailed : 0;
}

}  // namespace quilt
