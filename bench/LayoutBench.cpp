// layout: polygons per second of the whole quiltTiler command (projection,
// edge count, cut, corner writes, history deletion) in the stand-in host, on
// quad grids. Equal rates at 10 k and 1 M quads mean the cost is linear.
#include <mayaHost/HostScene.h>
#include <mayaHost/MeshPrimitives.h>

#include <benchmark/benchmark.h>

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

}  // namespace
