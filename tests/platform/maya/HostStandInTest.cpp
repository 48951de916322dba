// The stand-in host itself: its MEL commands, UV sharing and cutting, name
// lookup and scene building, used directly through the host API.
#include <mayaHost/HostScene.h>
#include <mayaHost/MeshPrimitives.h>

#include <maya/MFnDagNode.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MItSelectionList.h>
#include <maya/MObject.h>
#include <maya/MSelectionList.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace mayaHost {
namespace {

// Two quads side by side: polygon 0 = {0, 3, 4, 1}, polygon 1 = {1, 4, 5, 2};
// edges 0 (0-3), 1 (3-4), 2 (4-1, shared), 3 (1-0), 4 (4-5), 5 (5-2), 6 (2-1).
MeshDescription twoQuads() { return quadGridMesh(2, 1); }

// Goes through a selection list, as plug-in code does, and takes the first match only, so the name
// should match one node. No scene is passed: the API calls act on the HostScene that is alive.
MObject objectNamed(const char* name) {
  MSelectionList list;
  list.add(name);
  MItSelectionList items(list);
  MObject object;
  items.getDependNode(object);
  return object;
}

// Counts ids, not values: two UVs at the same place count twice. An unmapped corner's -1 would
// count as one id, so the callers map the mesh first. Two projected quads have 8 corners but 6
// ids, one per vertex.
int distinctUvs(const MeshSnapshot& mesh) {
  return static_cast<int>(std::set<int>(mesh.cornerUvIds.begin(), mesh.cornerUvIds.end()).size());
}

// Starts from one cube under a transform, so the tests can name it both as cube and as |grp|cube.
// SetUp runs no commands, which lets a test count the command log from zero.
class StandInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    host.addTransform("grp");
    host.addMesh("cube", cubeMesh(), "grp");
  }

  // Takes the same MGlobal entry as a plug-in. Tests that use a command only as preparation ignore
  // the status.
  MStatus run(const std::string& command) { return MGlobal::executeCommand(command.c_str()); }

  HostScene host;
};

TEST_F(StandInHost, ProjectionGivesEveryCornerAUvSharedAtSharedVertices) {
  ASSERT_EQ(run("polyProjection -type Planar -ibd on -md b cube"), MStatus::kSuccess);
  const MeshSnapshot mesh = host.readMesh("cube");
  for (size_t c = 0; c < mesh.cornerVertices.size(); ++c) {
    ASSERT_GE(mesh.cornerUvIds[c], 0);
    // Compares each corner with all earlier ones. Ids must be equal exactly when the vertices are,
    // so both a split vertex and two vertices merged into one UV fail.
    for (size_t d = 0; d < c; ++d)
      EXPECT_EQ(mesh.cornerUvIds[c] == mesh.cornerUvIds[d],
                mesh.cornerVertices[c] == mesh.cornerVertices[d]);
    EXPECT_GE(mesh.cornerUVs[2 * c], 0.0f);
    EXPECT_LE(mesh.cornerUVs[2 * c + 1], 1.0f);
  }
  // The projection leaves one history node, which "delete -ch" is expected to remove in the next
  // test.
  EXPECT_EQ(mesh.history, std::vector<std::string>{"polyPlanarProj1"});
}

TEST_F(StandInHost, EdgeCountAndFullCut) {
  MIntArray result;
  ASSERT_EQ(MGlobal::executeCommand("polyEvaluate -edge cube", result), MStatus::kSuccess);
  ASSERT_EQ(result.length(), 1u);
  // A cube's 12 edges are numbered 0 to 11, hence the range e[0:11] in the full cut below.
  EXPECT_EQ(result[0], 12);
  run("polyProjection -type Planar -ibd on -md b cube");
  ASSERT_EQ(run("polyMapCut cube.e[0:11]"), MStatus::kSuccess);
  // With every edge cut no corner shares its UV any more: 6 faces of 4 corners give 24 ids, up
  // from the 8 vertices.
  EXPECT_EQ(distinctUvs(host.readMesh("cube")), 24);
  ASSERT_EQ(run("delete -ch |grp|cube"), MStatus::kSuccess);
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_TRUE(mesh.history.empty());
  EXPECT_EQ(distinctUvs(mesh), 24);  // the UVs stay
}

// Both quads start with 6 UVs, one per vertex. Only edge 2 has a polygon on each side, so only
// ranges that include it add UVs: vertices 1 and 4 each get a second one, which makes 8. Edges 0
// and 1 both lie on the border of polygon 0.
TEST(StandInCut, SeparatesOnlyAlongTheNamedEdges) {
  struct Case {
    const char* range;
    int uvs;
  } cases[] = {
      {"e[2:2]", 8},  // the shared edge: its two vertices split
      {"e[0:0]", 6},  // a border edge: nothing to separate
      {"e[0:1]", 6},
      {"e[0:6]", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    // Each case needs an uncut mesh. The scene ends with the loop body, which also allows the next
    // one, as only one may exist.
    HostScene host;
    host.addMesh("quads", twoQuads());
    MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b quads");
    ASSERT_EQ(MGlobal::executeCommand((std::string("polyMapCut quads.") + c.range).c_str()),
              MStatus::kSuccess);
    const MeshSnapshot mesh = host.readMesh("quads");
    EXPECT_EQ(distinctUvs(mesh), c.uvs);
    // Values are kept: each corner still has its vertex's projected UV.
    MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b quads");
    // A new projection gives the values each vertex had before the cut. Comparing them per corner
    // ignores the ids, which the cut is allowed to change.
    EXPECT_EQ(host.readMesh("quads").cornerUVs, mesh.cornerUVs);
  }
}

// Edges are numbered in order of first appearance, also around a vertex of
// many edges. In a fan of triangles (0, i + 1, i + 2) edge 2i + 1 is the rim
// edge of triangle i and edge 2i + 2 the spoke it shares with triangle i + 1;
// edge 0 and the last edge are the fan's open sides. Cutting an inner spoke
// alone parts the UVs at both its ends; cutting any other edge parts none.
TEST(StandInCut, NumbersEdgesInOrderOfFirstUseAroundAManyEdgedVertex) {
  constexpr int kTriangles = 40;
  MeshDescription fan;
  for (int v = 0; v < kTriangles + 2; ++v) {
    // The last vertex, 41, lies at 2.05 radians, well short of a full turn, so the fan stays open
    // and its rim points are distinct.
    const float angle = 0.05f * static_cast<float>(v);
    fan.positions.insert(fan.positions.end(),
                         {v == 0 ? 0.0f : std::cos(angle), v == 0 ? 0.0f : std::sin(angle), 0.0f});
  }
  for (int i = 0; i < kTriangles; ++i) {
    fan.faceVertexCounts.push_back(3);
    fan.faceVertexIndices.insert(fan.faceVertexIndices.end(), {0, i + 1, i + 2});
  }
  // 41 spokes and 40 rim edges make 81 edges on 42 vertices.
  const int vertexCount = kTriangles + 2, edgeCount = 2 * kTriangles + 1;
  for (int edge = 0; edge < edgeCount; ++edge) {
    SCOPED_TRACE(edge);
    HostScene host;
    host.addMesh("fan", fan);
    MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b fan");
    const std::string cut =
        "polyMapCut fan.e[" + std::to_string(edge) + ":" + std::to_string(edge) + "]";
    ASSERT_EQ(MGlobal::executeCommand(cut.c_str()), MStatus::kSuccess);
    const MeshSnapshot mesh = host.readMesh("fan");
    ASSERT_EQ(mesh.edgeCount, edgeCount);
    // Edges 0 and 80 are the open sides. Edge 2, between triangles 0 and 1, is the first inner
    // spoke: cutting it gives 44 UVs, one more at vertex 0 and one more at vertex 2. The centre
    // parts after a single cut only because the fan does not close around it.
    const bool innerSpoke = edge % 2 == 0 && edge > 0 && edge < edgeCount - 1;
    EXPECT_EQ(distinctUvs(mesh), vertexCount + (innerSpoke ? 2 : 0));
  }
}

TEST(StandInUvs, CornerWriteMovesEveryCornerSharingTheUv) {
  HostScene host;
  host.addMesh("quads", twoQuads());
  MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b quads");
  MObject mesh = objectNamed("quads");
  // This one iterator is used before and after the cut and stays on polygon 0 throughout, so its
  // later writes must follow the mesh's current UV ids.
  MItMeshPolygon polygons(mesh);
  float2 uv = {7.0f, 8.0f};
  ASSERT_EQ(polygons.setUV(2, uv), MStatus::kSuccess);  // polygon 0, vertex 4
  const MeshSnapshot shared = host.readMesh("quads");
  // Polygon 1 starts at flat corner 4, so its corner 1 is flat corner 5, with u at index 10 and v
  // at index 11.
  EXPECT_EQ(shared.cornerUVs[2 * 5], 7.0f);  // polygon 1 corner 1 is vertex 4 too
  EXPECT_EQ(shared.cornerUVs[2 * 5 + 1], 8.0f);

  // Gives the two polygons separate UVs at vertex 4 but keeps the values, so corner 5 still reads
  // 7 after the next write moves corner 2 alone.
  MGlobal::executeCommand("polyMapCut quads.e[0:6]");
  float2 other = {1.0f, 2.0f};
  polygons.setUV(2, other);
  const MeshSnapshot cut = host.readMesh("quads");
  EXPECT_EQ(cut.cornerUVs[2 * 2], 1.0f);
  EXPECT_EQ(cut.cornerUVs[2 * 5], 7.0f);
}

TEST(StandInUvs, CornerWriteFailsWithoutAUvOrOutOfRange) {
  HostScene host;
  host.addMesh("quads", twoQuads());
  MObject mesh = objectNamed("quads");
  MItMeshPolygon polygons(mesh);
  float2 uv = {1.0f, 1.0f};
  // The mesh was added without UVs, so a valid corner index fails with kFailure. Once it is
  // mapped, bad arguments give kInvalidParameter instead.
  EXPECT_EQ(polygons.setUV(0, uv), MStatus::kFailure);  // not mapped yet
  MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b quads");
  // A quad's corners are 0 to 3, so 4 is the first index past the end.
  EXPECT_EQ(polygons.setUV(4, uv), MStatus::kInvalidParameter);
  EXPECT_EQ(polygons.setUV(-1, uv), MStatus::kInvalidParameter);
  const MString set("map2");
  // Corner 0 is valid and mapped by now, so the refusal comes from the UV set's name alone.
  EXPECT_EQ(polygons.setUV(0, uv, &set), MStatus::kInvalidParameter);
}

// An iterator checks on every call that its scene still exists: one left
// from a scene that is gone is done and writes nothing, even into a new
// scene whose mesh has the same node number.
TEST(StandInUvs, IteratorOfAGoneSceneIsDone) {
  // Held by pointer so that the scene can end in mid-test while the object and the iterator live
  // on.
  auto first = std::make_unique<HostScene>();
  first->addMesh("quads", twoQuads());
  MObject mesh = objectNamed("quads");
  MItMeshPolygon polygons(mesh);
  ASSERT_EQ(polygons.count(), 2u);
  first.reset();

  HostScene second;
  second.addMesh("quads", twoQuads());
  // Maps the new mesh, so that a stray write by the old iterator would find a UV to change and
  // show in the comparison at the end.
  MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b quads");
  const MeshSnapshot before = second.readMesh("quads");
  MStatus status;
  // Zero alone could mean an empty mesh; the status tells the two apart.
  EXPECT_EQ(polygons.count(&status), 0u);
  EXPECT_EQ(status, MStatus::kFailure);
  EXPECT_TRUE(polygons.isDone());
  MIntArray vertices;
  EXPECT_EQ(polygons.getVertices(vertices), MStatus::kFailure);
  float2 uv = {5.0f, 5.0f};
  EXPECT_EQ(polygons.setUV(0, uv), MStatus::kFailure);
  EXPECT_EQ(second.readMesh("quads").cornerUVs, before.cornerUVs);
}

// Command texts are taken strictly: anything but the exact forms fails,
// shows why, and changes nothing.
TEST_F(StandInHost, RejectsEveryOtherCommandText) {
  // Gives the cube UVs and one history node, so a text that wrongly took effect could show in the
  // ids or the history.
  run("polyProjection -type Planar -ibd on -md b cube");
  const MeshSnapshot before = host.readMesh("cube");
  // Removes the successful projection from the logs, as the checks below expect failures only.
  host.clearLogs();
  // Many texts are one step from a valid form: 12 is the first edge past the cube's last, 3:2 runs
  // backwards, and 99999999999 does not fit a 32-bit int. Others append a second command after a
  // semicolon or a line break, or name a transform where a mesh is needed.
  const char* texts[] = {
      "",
      "polyProjection -type Planar -ibd on -md b cube; delete cube",
      "polyProjection -type Planar -ibd on -md b cube;",
      "polyProjection -type planar -ibd on -md b cube",
      "polyProjection -type Planar -ibd on -md b",
      "polyProjection -type Planar -ibd on -md b cube cube",
      "polyProjection -type Planar -ibd on -md b c*",
      "polyEvaluate -vertex cube",
      "polyEvaluate -edge \"cube\"",
      "polyMapCut cube.e[0:12]",
      "polyMapCut cube.e[3:2]",
      "polyMapCut cube.e[-1:3]",
      "polyMapCut cube.e[0:]",
      "polyMapCut cube.e[0:3] cube.e[4:5]",
      "polyMapCut cube.f[0:3]",
      "polyMapCut cube.e[0:99999999999]",
      "polyMapCut nothing.e[0:3]",
      "polyMapCut grp.e[0:3]",
      "delete cube",
      "delete -ch cube\ndelete cube",
      "delete -ch grp",
      "system \"rm -rf /\"",
      "eval \"delete cube\"",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_NE(run(text), MStatus::kSuccess);
  }
  const MeshSnapshot after = host.readMesh("cube");
  EXPECT_EQ(after.cornerUvIds, before.cornerUvIds);
  EXPECT_EQ(after.history, before.history);
  int reported = 0;
  for (const Message& m : host.messages()) reported += m.kind == MessageKind::commandError;
  // Exactly one commandError per text: a silent refusal or a doubled report both break the count.
  EXPECT_EQ(reported, static_cast<int>(std::size(texts)));
  for (const CommandRecord& c : host.commandLog()) EXPECT_FALSE(c.succeeded) << c.text;
}

TEST_F(StandInHost, DisplayFlagEchoesAndBothFlagsAreRecorded) {
  // The two flags are display and undo, in that order. The display flag causes the single echo
  // message checked below.
  MGlobal::executeCommand("delete -ch cube", true, true);
  ASSERT_EQ(host.commandLog().size(), 1u);
  EXPECT_TRUE(host.commandLog()[0].displayEnabled);
  EXPECT_TRUE(host.commandLog()[0].undoEnabled);
  ASSERT_EQ(host.messages().size(), 1u);
  EXPECT_EQ(host.messages()[0].kind, MessageKind::echo);
  EXPECT_EQ(host.messages()[0].text, "delete -ch cube");
}

// Four nodes exist: two transforms and a mesh of the same name under each. A bare name matches at
// any depth, a leading bar ties the path to the root, so "|shape" finds nothing, and "*" finds all
// four.
TEST(StandInNames, SelectionFindsEveryMatchInSceneOrder) {
  HostScene host;
  host.addTransform("left");
  host.addTransform("right");
  host.addMesh("shape", cubeMesh(), "left");
  host.addMesh("shape", cubeMesh(), "right");
  struct Case {
    const char* pattern;
    unsigned int matches;
  } cases[] = {{"shape", 2}, {"|right|shape", 1}, {"|shape", 0}, {"*", 4}, {"ri*", 1},
               {"*ape", 2},  {"nothing", 0},      {"sh;ape", 0}, {"", 0},  {"|left|", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    MSelectionList list;
    const MStatus status = list.add(c.pattern);
    EXPECT_EQ(list.length(), c.matches);
    // Adding fails exactly when nothing matched; several matches still count as success.
    EXPECT_EQ(status == MStatus::kSuccess, c.matches > 0);
  }
  // A command needs a name that names one node.
  EXPECT_NE(MGlobal::executeCommand("delete -ch shape"), MStatus::kSuccess);
  EXPECT_EQ(host.messages().back().text, "delete: More than one object matches name: shape");
  // The full path settles what the bare name left open.
  EXPECT_EQ(MGlobal::executeCommand("delete -ch |left|shape"), MStatus::kSuccess);

  // Each node's DAG path is that one name.
  MSelectionList both;
  // One add puts both meshes into the list, and the order of the paths below shows the scene
  // order.
  both.add("shape");
  std::vector<std::string> paths;
  for (MItSelectionList items(both); !items.isDone(); items.next()) {
    MObject object;
    items.getDependNode(object);
    MStatus status;
    paths.push_back(MFnDagNode(object).fullPathName(&status).asChar());
    EXPECT_EQ(status, MStatus::kSuccess);
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"|left|shape", "|right|shape"}));
  MStatus status;
  // A function set without a node gives an empty path and a failure status.
  EXPECT_STREQ(MFnDagNode().fullPathName(&status).asChar(), "");
  EXPECT_NE(status, MStatus::kSuccess);
}

TEST(StandInScene, RefusesBadNodesAndMeshes) {
  HostScene host;
  host.addTransform("grp");
  host.addMesh("cube", cubeMesh(), "grp");
  // Refused names: a leading digit, a space, a semicolon, and no name at all.
  EXPECT_THROW(host.addTransform("1abc"), std::invalid_argument);
  EXPECT_THROW(host.addTransform("a b"), std::invalid_argument);
  EXPECT_THROW(host.addTransform("a;b"), std::invalid_argument);
  EXPECT_THROW(host.addTransform(""), std::invalid_argument);
  // Only siblings clash; the same name under different parents is allowed, as the selection test
  // uses.
  EXPECT_THROW(host.addMesh("cube", cubeMesh(), "grp"), std::invalid_argument);  // sibling name
  EXPECT_THROW(host.addMesh("inner", cubeMesh(), "cube"),
               std::invalid_argument);  // not a transform
  EXPECT_THROW(host.addMesh("orphan", cubeMesh(), "missing"), std::invalid_argument);
  EXPECT_THROW(host.addNode("other", MFn::kMesh), std::invalid_argument);
  EXPECT_THROW(host.addNode("other", 512), std::invalid_argument);

  // Every case starts from a new valid cube, so the changes do not add up.
  MeshDescription bad = cubeMesh();
  // The cube's vertices are 0 to 7, so 8 is the first index out of range.
  bad.faceVertexIndices[3] = 8;
  EXPECT_THROW(host.addMesh("outOfRange", bad), std::invalid_argument);
  bad = cubeMesh();
  // Corners 1 and 3 of the first quad now name the same vertex.
  bad.faceVertexIndices[3] = bad.faceVertexIndices[1];
  EXPECT_THROW(host.addMesh("repeated", bad), std::invalid_argument);
  bad = cubeMesh();
  bad.faceVertexCounts[0] = 2;
  EXPECT_THROW(host.addMesh("twoCorners", bad), std::invalid_argument);
  bad = cubeMesh();
  // The face counts still ask for 24 corners, but 23 indices are left.
  bad.faceVertexIndices.pop_back();
  EXPECT_THROW(host.addMesh("short", bad), std::invalid_argument);
  bad = cubeMesh();
  bad.uvs = {0.0f, 0.0f};
  // One UV pair makes 0 the only valid id, and every corner asks for 1.
  bad.faceUvIndices.assign(24, 1);
  EXPECT_THROW(host.addMesh("uvOutOfRange", bad), std::invalid_argument);

  EXPECT_THROW(host.readMesh("grp"), std::invalid_argument);
  EXPECT_THROW(host.readMesh("missing"), std::invalid_argument);
  // The first host is still alive here, so constructing another one throws.
  EXPECT_THROW(HostScene second, std::logic_error);
}

TEST(StandInScene, ReadsBackTheMeshAsGiven) {
  HostScene host;
  MeshDescription grid = quadGridMesh(3, 2);
  host.addMesh("grid", grid);
  const MeshSnapshot mesh = host.readMesh("grid");
  EXPECT_EQ(mesh.polygonCount(), 6);
  EXPECT_EQ(mesh.positions, grid.positions);
  EXPECT_EQ(mesh.cornerVertices, grid.faceVertexIndices);
  // Two rows of 3 quads have 3 rows of 3 horizontal edges and 4 columns of 2 vertical ones: 9 + 8
  // = 17.
  EXPECT_EQ(mesh.edgeCount, 17);
  EXPECT_EQ(mesh.uvCount, 0);
  // Without UVs in the description each of the 24 corners reads -1.
  EXPECT_EQ(mesh.cornerUvIds, std::vector<int>(24, -1));
}

TEST(StandInArrays, ReadingPastTheEndStopsTheProcess) {
  // gtest runs the block in a child process, which must end with this text on its error output.
  // The volatile variable keeps the read from being optimised away.
  EXPECT_DEATH(
      {
        MIntArray empty;
        volatile int value = empty[0];
        (void)value;
      },
      "past the end");
}

}  // namespace
}  // namespace mayaHost
