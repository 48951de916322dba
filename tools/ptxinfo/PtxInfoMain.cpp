// ptxinfo: prints what a Ptex file holds, as the Ptex tool of that name does.

#include "AdjacencyCheck.h"
#include "FileLayout.h"
#include "MeshMetaData.h"
#include "PtxInfoOptions.h"
#include "ReadErrors.h"
#include "TextureReport.h"

#include <Ptexture.h>

#include <cstdio>
#include <string>

namespace {

// Exit statuses: kFailure when the tool could not do its work, kBadAdjacency when it did and -c
// found something wrong.
constexpr int kFailure = 1;
constexpr int kBadAdjacency = 2;

// Flushes standard output first, so that when both streams go to one place the message follows the
// report printed so far. Returns the exit status, so callers can write `return fail(...)`.
int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "ptxinfo: %s\n", quilt::oneLine(message).c_str());
  return kFailure;
}

// Runs one section, then turns any damage the library reported while it ran
// into the tool's failure. Returns 0 when the section read cleanly.
template <typename Section>
int checked(quilt::ReadErrors& errors, Section section) {
  // The section prints as it reads, so its output may already be partly out when damage is found.
  // Errors recorded before the section ran count as well.
  section();
  return errors.any() ? fail(errors.first()) : 0;
}

int printFaces(const ptxinfo::PtxInfoOptions& options, PtexTexture& texture, int levels,
               quilt::ReadErrors& errors) {
  const int first = options.onlyFace >= 0 ? options.onlyFace : 0;
  // The range is half open: face 3 alone gives 3 to 4. report() has already refused a face number
  // not below numFaces(), so the + 1 cannot overflow.
  const int last = options.onlyFace >= 0 ? options.onlyFace + 1 : texture.numFaces();
  long long texels = 0;
  for (int f = first; f < last; ++f) {
    // Checking after every face stops the report at the first damaged one, and the total below is
    // then not printed.
    const int rc = checked(errors, [&] {
      const Ptex::FaceInfo& info = texture.getFaceInfo(f);
      // Counted from the face's resolution, whether or not its texels are printed.
      texels += info.res.size();
      ptxinfo::printFaceInfo(stdout, f, info);
      if (options.tiling) ptxinfo::printTiling(stdout, texture, f);
      if (options.texels || options.allLevels)
        ptxinfo::printFaceData(stdout, texture, f, options.allLevels ? levels : 1);
    });
    if (rc) return rc;
  }
  std::printf("texels: %lld\n", texels);
  return 0;
}

// "face 3 edge 1", or "no neighbour".
std::string neighbour(int face, int edge) {
  return face < 0 ? "no neighbour"
                  : "face " + std::to_string(face) + " edge " + std::to_string(edge);
}

// After the consistency check, the comparison with the mesh the file
// carries, if it carries one. True when there is nothing wrong.
bool compareWithCarriedMesh(PtexTexture& texture) {
  quilt::ObjMesh mesh;
  std::string error;
  switch (quilt::readMeshMetaData(*texture.getMetaData(), mesh, error)) {
    case quilt::CarriedMesh::none:
      return true;
    case quilt::CarriedMesh::bad:
      std::printf("The mesh in the meta data is not valid: %s.\n", error.c_str());
      return false;
    case quilt::CarriedMesh::found:
      break;
  }
  const ptxinfo::MeshComparison comparison = ptxinfo::compareWithMesh(texture, mesh);
  // A mesh that follows another layout says nothing against the adjacency, so this counts as
  // nothing wrong and leaves the exit status alone.
  if (!comparison.compared) {
    std::printf("Adjacency not compared with the mesh in the meta data: %s.\n",
                comparison.notComparedBecause.c_str());
    return true;
  }
  for (const ptxinfo::MeshMismatch& m : comparison.mismatches)
    std::printf("face %d edge %d does not match the mesh: the file has %s, the mesh %s\n", m.face,
                m.edge, neighbour(m.fileFace, m.fileEdge).c_str(),
                neighbour(m.meshFace, m.meshEdge).c_str());
  if (comparison.mismatches.empty())
    std::printf("Adjacency matches the mesh in the meta data (%d polygons).\n",
                mesh.polygonCount());
  return comparison.mismatches.empty();
}

int checkAdjacency(PtexTexture& texture) {
  const std::vector<ptxinfo::BadEdge> bad = ptxinfo::findBadAdjacency(texture);
  for (const ptxinfo::BadEdge& edge : bad)
    std::printf("face %d edge %d has incorrect adjacency\n", edge.face, edge.edge);
  if (bad.empty()) std::printf("Adjacency information appears consistent.\n");
  // Called before the result is put together, not inside the && below, so the mesh comparison is
  // printed even when the consistency check has already failed.
  const bool matchesMesh = compareWithCarriedMesh(texture);
  return bad.empty() && matchesMesh ? 0 : kBadAdjacency;
}

// Opens the file, prints the requested sections in a fixed order and returns the exit status. The
// first failure ends the report.
int report(const ptxinfo::PtxInfoOptions& options) {
  if (options.version) std::printf("%s\n", ptxinfo::versionLine().c_str());
  // Declared before the cache, which is given its address: locals are destroyed in reverse order,
  // so the texture goes first, then the cache, then this.
  quilt::ReadErrors errors;
  // A cache, rather than a bare open, so damage met after opening reaches
  // `errors` instead of only standard error. One file, no memory limit.
  PtexPtr<PtexCache> cache(PtexCache::create(1, 0, false, nullptr, &errors));
  Ptex::String error;
  PtexPtr<PtexTexture> texture(cache->get(options.path.c_str(), error));
  if (!texture)
    return fail(error.empty() ? "cannot open " + options.path : std::string(error.c_str()));
  // Only now is the face count known. In a file of 5 faces the last valid number is 4, so 5 is
  // refused here.
  if (options.onlyFace >= texture->numFaces())
    return fail("no face " + std::to_string(options.onlyFace) + " in " + options.path +
                " (it has " + std::to_string(texture->numFaces()) + " faces)");

  ptxinfo::FileLayout layout;
  std::string layoutError;
  // Read only for -i and -D, and before any section is printed. Otherwise the layout stays empty
  // and its level count of 0 is passed to printFaces, which uses it only for -D.
  if ((options.internal || options.allLevels) &&
      !ptxinfo::readFileLayout(options.path, layout, layoutError))
    return fail(layoutError);

  if (options.header()) {
    if (int rc = checked(errors, [&] { ptxinfo::printHeader(stdout, *texture); })) return rc;
  }
  PtexMetaData& meta = *texture->getMetaData();
  if (options.metaData && meta.numKeys() > 0) {
    if (int rc = checked(errors, [&] { ptxinfo::printMetaData(stdout, meta); })) return rc;
  }
  if (options.faceLines()) {
    if (int rc = printFaces(options, *texture, int(layout.levels.size()), errors)) return rc;
  }
  if (options.internal) ptxinfo::printFileLayout(stdout, layout);
  int rc = 0;
  if (options.checkAdjacency) rc = checkAdjacency(*texture);
  // The adjacency check does not run through checked(), so damage met there is picked up here. It
  // takes precedence over kBadAdjacency, since findings from a damaged file prove little.
  if (errors.any()) return fail(errors.first());
  // Output is buffered, so a full disk may show only at this flush; without the test a cut-off
  // report could end with status 0.
  if (std::fflush(stdout) != 0) return fail("cannot write the report");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  ptxinfo::PtxInfoOptions options;
  switch (ptxinfo::parseOptions(argc, argv, options)) {
    case ptxinfo::Parsed::run:
      return report(options);
    case ptxinfo::Parsed::done:
      return 0;
    // parseOptions has already printed the usage text or the problem, so only the status is left
    // to give.
    case ptxinfo::Parsed::usage:
    case ptxinfo::Parsed::bad:
      return kFailure;
  }
  return kFailure;
}
