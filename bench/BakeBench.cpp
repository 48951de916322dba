// bake_threads: quilt-bake's bake of a generated 16,128-triangle sphere at 64 x 64
// texels a face, on range(0) threads. The file is the same on any count; the
// figure to compare is the time of one thread against that of many.
#include "BakePtex.h"
#include "BenchMeshes.h"
#include "ParallelFor.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>

namespace {

constexpr int kRings = 64, kSegments = 128;
constexpr int kResLog2 = 6;

void bake_threads(benchmark::State& state) {
  static const quilt::ObjMesh mesh = quilt::bench::bumpySphere(kRings, kSegments);
  const std::string path = "/tmp/quilt-bench-bake-" + std::to_string(getpid()) + ".ptx";
  quilt::BakeOptions options;
  options.faceResLog2 = kResLog2;
  options.threads = int(state.range(0));
  for (auto _ : state) {
    quilt::BakeReport report;
    std::string error;
    if (!quilt::bakePtex(mesh, options, path, report, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(int64_t(state.iterations()) * mesh.polygonCount());
  state.counters["faces"] = mesh.polygonCount();
}

void bakeThreadCounts(benchmark::internal::Benchmark* b) {
  const int cpus = quilt::defaultThreadCount();
  for (int t = 1; t < cpus; t *= 2) b->Arg(t);
  b->Arg(cpus);
}

BENCHMARK(bake_threads)
    ->Apply(bakeThreadCounts)
    ->ArgName("threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
