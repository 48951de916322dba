// obj_read: loadObjMesh on the OBJ file of the generated 234,612-triangle
// sphere that preview_threads renders (8.7 MB), on range(0) threads;
// obj_read/general_reader: the same text through the general OBJ reader on
// one thread, as every file was read before. The mesh read must be the
// general reader's, bit for bit, or the benchmark fails.
#include "BenchMeshes.h"
#include "ObjMesh.h"
#include "ParallelFor.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kRings = 344, kSegments = 342;

bool sameMesh(const quilt::ObjMesh& a, const quilt::ObjMesh& b) {
  auto sameBytes = [](const auto& x, const auto& y) {
    return x.size() == y.size() &&
           std::memcmp(x.data(), y.data(), x.size() * sizeof x.front()) == 0;
  };
  return sameBytes(a.positions, b.positions) && sameBytes(a.texcoords, b.texcoords) &&
         a.cornerVertices == b.cornerVertices && a.cornerTexcoords == b.cornerTexcoords &&
         a.polygonStarts == b.polygonStarts;
}

struct SphereFile {
  std::string path = "/tmp/quilt-bench-obj-read-" + std::to_string(getpid()) + ".obj";
  std::string text;
  quilt::ObjMesh expected;  // as the general reader reads it
  std::string error;

  SphereFile() {
    if (!quilt::bench::writeObj(path, quilt::bench::bumpySphere(kRings, kSegments))) {
      error = "cannot write " + path;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    if (!quilt::parseObjMeshSerially(text, expected, error)) return;
    quilt::ObjMesh mesh;
    if (!quilt::loadObjMesh(path, mesh, error) || !sameMesh(mesh, expected))
      error = "loadObjMesh does not read the sphere as the general reader does " + error;
  }
  ~SphereFile() { std::remove(path.c_str()); }
};

const SphereFile& sphereFile() {
  static const SphereFile file;
  return file;
}

template <typename Read>
void timeReads(benchmark::State& state, const Read& read) {
  const SphereFile& file = sphereFile();
  if (!file.error.empty()) return state.SkipWithError(file.error.c_str());
  for (auto _ : state) {
    quilt::ObjMesh mesh;
    std::string error;
    if (!read(file, mesh, error)) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(mesh.positions.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.text.size()));
}

void obj_read(benchmark::State& state) {
  timeReads(state, [&](const SphereFile& file, quilt::ObjMesh& mesh, std::string& error) {
    return quilt::loadObjMesh(file.path, mesh, error, nullptr, int(state.range(0)));
  });
}

void obj_read_general_reader(benchmark::State& state) {
  timeReads(state, [](const SphereFile& file, quilt::ObjMesh& mesh, std::string& error) {
    return quilt::parseObjMeshSerially(file.text, mesh, error);
  });
}

BENCHMARK(obj_read)
    ->Arg(1)
    ->Arg(quilt::defaultThreadCount())
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(obj_read_general_reader)
    ->Name("obj_read/general_reader")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
