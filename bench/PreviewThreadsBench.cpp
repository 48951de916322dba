// preview_threads: quilt-preview run as a user runs it, on range(0) render
// threads, over a generated 234,612-triangle sphere with a Ptex file of
// 64 x 64 texels a face (larger than the shader's 100 MB texture cache),
// unlit, point filtered, 1600 x 1200 with 4 samples a pixel. Reported: the
// run's wall time and peak_MB, the largest resident memory of the process.
#include "BakePtex.h"
#include "BenchMeshes.h"
#include "ParallelFor.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; runPreview hands it on so that the child gets this
// process's environment.
extern char** environ;

namespace {

// 2 x 342 x (344 - 1) = 234,612 triangles, so changing either number changes the size of the
// scene.
constexpr int kRings = 344, kSegments = 342;
constexpr int kResLog2 = 6;

// folder must stay the first member, because the other paths are built from it in declaration
// order. The process id keeps two runs at the same time out of each other's files.
struct LargeScene {
  std::string folder = "/tmp/quilt-bench-preview-threads-" + std::to_string(getpid());
  std::string mesh = folder + "/sphere.obj";
  std::string texture = folder + "/sphere.ptx";
  std::string picture = folder + "/sphere.png";
  std::string error;

  LargeScene() {
    std::filesystem::create_directories(folder);
    const quilt::ObjMesh sphere = quilt::bench::bumpySphere(kRings, kSegments);
    quilt::BakeOptions options;
    options.faceResLog2 = kResLog2;
    quilt::BakeReport report;
    if (!quilt::bench::writeObj(mesh, sphere))
      error = "cannot write " + mesh;
    else
      quilt::bakePtex(sphere, options, texture, report, error);
  }
  ~LargeScene() {
    // The error_code overload reports failure without throwing, which in a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

struct PreviewRun {
  bool ok = false;
  double seconds = 0;
  double peakMegabytes = 0;
};

PreviewRun runPreview(const LargeScene& scene, int threads) {
  std::vector<std::string> arguments = {QUILT_PREVIEW_PROGRAM_PATH,
                                        "-q",
                                        "--no-light",
                                        "--size",
                                        "1600x1200",
                                        "--filter",
                                        "point",
                                        "--width",
                                        "0",
                                        "--threads",
                                        std::to_string(threads),
                                        "-o",
                                        scene.picture,
                                        scene.mesh,
                                        scene.texture};
  // argv points into the strings of arguments, so that vector must stay unchanged and alive until
  // the spawn. The closing null marks the end of the list.
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  PreviewRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // posix_spawn returns an error number rather than -1, and does not search PATH. A failed start
  // leaves run.ok false.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child, whereas getrusage for children would carry the
  // largest peak over from earlier runs. A signal can interrupt the wait, hence the retry.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void preview_threads(benchmark::State& state) {
  // Built on the first call, outside the measured time, then shared by all thread counts and
  // deleted at exit.
  static const LargeScene scene;
  if (!scene.error.empty()) {
    state.SkipWithError(scene.error.c_str());
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    const PreviewRun run = runPreview(scene, int(state.range(0)));
    if (!run.ok) {
      state.SkipWithError("quilt-preview failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakMegabytes);
  }
  state.counters["peak_MB"] = peak;
}

void previewThreadCounts(benchmark::internal::Benchmark* b) {
  const int cpus = quilt::defaultThreadCount();
  // Powers of two below the CPU count, then the count itself: 12 gives 1, 2, 4, 8, 12, and 8 gives
  // 1, 2, 4, 8 without a repeat.
  for (int t = 1; t < cpus; t *= 2) b->Arg(t);
  b->Arg(cpus);
}

BENCHMARK(preview_threads)
    ->Apply(previewThreadCounts)
    ->ArgName("threads")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
