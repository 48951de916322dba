// Shared pieces of the layout tests: a host scene with the real quiltTiler
// plug-in loaded, and checks on laid-out meshes.
#pragma once

#include "quilt/FaceTileEncoding.h"

#include <mayaHost/HostScene.h>
#include <mayaHost/MeshPrimitives.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace quilt::test {

using mayaHost::HostOperation;
using mayaHost::MeshSnapshot;
using mayaHost::MessageKind;

// Gives each test a fresh host scene with the plug-in loaded, runs the plug-in's command on a
// named mesh, and turns the host's logs into plain lists to compare. The free functions need no
// fixture: one gives a mesh description UVs shared at its vertices, the others judge a
// MeshSnapshot read back afterwards. isLaidOut compares UV values corner by corner, while
// sharesNoUvBetweenPolygons compares UV ids.
class TilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const mayaHost::PluginLoadResult plugin = host.loadPlugin(QUILT_TILER_PLUGIN_PATH);
    // A fatal failure here makes gtest skip the test body, so no test runs without the plug-in.
    ASSERT_TRUE(plugin.loaded) << plugin.error;
    // Drops what loading logged, so the lists below begin with the test's own commands.
    host.clearLogs();
  }

  MStatus tile(const std::string& name) {
    const mayaHost::CommandResult run = host.runCommand("quiltTiler", {name});
    // Only a missing command fails here; the status goes back to the caller, so a test can also
    // expect an error.
    EXPECT_TRUE(run.found);
    return run.status;
  }

  std::vector<std::string> texts(MessageKind kind) const {
    std::vector<std::string> out;
    for (const mayaHost::Message& m : host.messages())
      if (m.kind == kind) out.push_back(m.text);
    return out;
  }

  std::vector<std::string> errors() const { return texts(MessageKind::error); }

  // The polygon index of every "Done %i of %i faces." line, in order.
  std::vector<int> progressIndices(int polygonCount) const {
    std::vector<int> out;
    for (const std::string& line : texts(MessageKind::info)) {
      if (line.rfind("Done ", 0) != 0) continue;
      int index = -1, count = -1;
      char tail[16] = {};
      // "Done 3 of 6 faces." converts to 3, 6 and ".", which makes three fields. The width 15
      // leaves room for the terminator in tail.
      EXPECT_EQ(std::sscanf(line.c_str(), "Done %d of %d faces%15s", &index, &count, tail), 3)
          << line;
      EXPECT_EQ(count, polygonCount) << line;
      EXPECT_STREQ(tail, ".") << line;
      // A line whose index could not be read still adds an entry, -1, so the list keeps one entry
      // per "Done " line.
      out.push_back(index);
    }
    return out;
  }

  std::vector<std::string> commandTexts() const {
    std::vector<std::string> out;
    for (const mayaHost::CommandRecord& c : host.commandLog()) out.push_back(c.text);
    return out;
  }

  // A second HostScene throws while this one lives, so tests on this fixture must use this member.
  mayaHost::HostScene host;
};

// The mesh's UVs per-vertex and shared, as a primitive's default map has them.
inline mayaHost::MeshDescription withSharedUvs(mayaHost::MeshDescription mesh) {
  const size_t vertices = mesh.positions.size() / 3;
  mesh.uvs.clear();
  for (size_t v = 0; v < vertices; ++v) {
    // Gives each vertex its own u below 1: with 8 vertices, vertex 2 gets 0.25.
    mesh.uvs.push_back(static_cast<float>(v) / static_cast<float>(vertices));
    mesh.uvs.push_back(0.5f);
  }
  // UV ids equal vertex ids, so polygons that meet at a vertex share its UV.
  mesh.faceUvIndices = mesh.faceVertexIndices;
  return mesh;
}

// Every corner of polygon p holds exactly the encoding's value for its corner,
// and decodes back to face p.
inline ::testing::AssertionResult isLaidOutInTile(const MeshSnapshot& mesh, int polygon) {
  const int n = mesh.cornerCount(polygon);
  // Four entries bound the polygon to at most four corners. All four are read below, also for a
  // triangle.
  CornerWrite writes[4];
  faceTileCornerWrites(static_cast<uint32_t>(polygon), n, writes);
  TileUV expected[4];
  for (const CornerWrite& w : writes) expected[w.corner] = w.uv;  // later writes win
  for (int c = 0; c < n; ++c) {
    const int corner = mesh.polygonStarts[polygon] + c;
    if (mesh.cornerUvIds[corner] < 0)
      return ::testing::AssertionFailure()
             << "polygon " << polygon << " corner " << c << " has no UV";
    const float u = mesh.cornerUVs[2 * corner], v = mesh.cornerUVs[2 * corner + 1];
    // No tolerance: the mesh must hold the very floats the encoding yields.
    if (u != expected[c].u || v != expected[c].v)
      return ::testing::AssertionFailure()
             << "polygon " << polygon << " corner " << c << " is (" << u << ", " << v << "), not ("
             << expected[c].u << ", " << expected[c].v << ")";
    const FaceTileCoord decoded = decodeFaceTile(u, v);
    if (decoded.faceId != polygon)
      return ::testing::AssertionFailure()
             << "polygon " << polygon << " corner " << c << " decodes to face " << decoded.faceId;
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult isLaidOut(const MeshSnapshot& mesh) {
  for (int p = 0; p < mesh.polygonCount(); ++p) {
    ::testing::AssertionResult polygon = isLaidOutInTile(mesh, p);
    // Stops at the first bad polygon, whose message is passed on.
    if (!polygon) return polygon;
  }
  return ::testing::AssertionSuccess();
}

// No UV id is referenced by corners of two different polygons.
inline ::testing::AssertionResult sharesNoUvBetweenPolygons(const MeshSnapshot& mesh) {
  // The polygon that uses each UV id, or -1 while none does.
  std::vector<int> owner(static_cast<size_t>(mesh.uvCount), -1);
  for (int p = 0; p < mesh.polygonCount(); ++p)
    for (int c = mesh.polygonStarts[p]; c < mesh.polygonStarts[p + 1]; ++c) {
      const int uv = mesh.cornerUvIds[c];
      // Unmapped corners are passed over here; isLaidOut is the check that rejects them.
      if (uv < 0) continue;
      // A polygon may use one UV at several of its own corners.
      if (owner[uv] >= 0 && owner[uv] != p)
        return ::testing::AssertionFailure()
               << "UV " << uv << " is shared by polygons " << owner[uv] << " and " << p;
      owner[uv] = p;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace quilt::test
