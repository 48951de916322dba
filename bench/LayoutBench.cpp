// layout: polygons per second of the whole quiltTiler command (projection,
// edge count, cut, corner writes, history deletion) in the stand-in host, on
// quad grids. Equal rates at 10 k and 1 M quads mean the cost is linear.
//
// layout/preview_mesh: the preview's whole step from a read mesh to the
// renderer's triangles (the mesh built in the host, the plug-in loaded and
// its command run, the mesh read back and exported), on the 234,612-triangle
// sphere of preview_threads, on range(0) threads where the work allows. All
// of it runs before rasterising starts.
#include <mayaHost/HostScene.h>
#include <mayaHost/MeshPrimitives.h>

#include <benchmark/benchmark.h>

#include "BenchMeshes.h"
#include "ExportedTriangles.h"
#include "HostLayout.h"

#include <string>

namespace {

void layoutQuadGrid(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  mayaHost::HostScene host;
  const mayaHost::PluginLoadResult plugin = host.loadPlugin(QUILT_TILER_PLUGIN_PATH);
  if (!plugin.loaded) {
    state.SkipWithError(("cannot load the quiltTiler plug-in: " + plugin.error).c_str());
    return;
  }
  host.addMesh("grid", mayaHost::quadGridMesh(columns, rows));
  for (auto _ : state) {
    const mayaHost::CommandResult run = host.runCommand("quiltTiler", {"grid"});
    if (run.status != MStatus::kSuccess) {
      state.SkipWithError("quiltTiler failed");
      break;
    }
    host.clearLogs();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(columns) * rows);
  state.counters["polygons"] = static_cast<double>(columns) * rows;
}

BENCHMARK(layoutQuadGrid)
    ->Name("layout/quad_grid")
    ->Args({100, 100})    // 10 k quads
    ->Args({1000, 1000})  // 1 M quads
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void layoutPreviewMesh(benchmark::State& state) {
  static const quilt::ObjMesh sphere = quilt::bench::bumpySphere(344, 342);
  size_t triangles = 0;
  for (auto _ : state) {
    mayaHost::MeshSnapshot laidOut;
    std::string error;
    if (!quilt::layOutInHost(sphere, "sphere", QUILT_TILER_PLUGIN_PATH, nullptr, laidOut, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    const quilt::ExportedTriangles exported =
        quilt::exportTriangles(laidOut, static_cast<int>(state.range(0)));
    triangles = exported.triangles.size();
    benchmark::DoNotOptimize(exported.triangles.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sphere.polygonCount()));
  state.counters["triangles"] = static_cast<double>(triangles);
}

BENCHMARK(layoutPreviewMesh)
    ->Name("layout/preview_mesh")
    ->Arg(1)
    ->Arg(4)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
