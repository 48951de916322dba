// The layout procedure, run through the real plug-in in the stand-in host.
#include "TilerTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quilt::test {
namespace {

using mayaHost::cubeMesh;
using mayaHost::MeshDescription;
using mayaHost::quadGridMesh;

using LayOutFaceTiles = TilerTest;

TEST_F(LayOutFaceTiles, CubeGetsOneTilePerPolygonAndFiveProgressLines) {
  host.addTransform("pCube1");
  host.addMesh("pCubeShape1", cubeMesh(), "pCube1");
  EXPECT_EQ(tile("pCubeShape1"), MStatus::kSuccess);

  EXPECT_EQ(texts(MessageKind::info),
            (std::vector<std::string>{"Laying out: pCubeShape1", "Done 1 of 6 faces.",
                                      "Done 2 of 6 faces.", "Done 3 of 6 faces.",
                                      "Done 4 of 6 faces.", "Done 5 of 6 faces."}));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(commandTexts(), (std::vector<std::string>{
                                "polyProjection -type Planar -ibd on -md b pCubeShape1",
                                "polyEvaluate -edge pCubeShape1", "polyMapCut pCubeShape1.e[0:11]",
                                "delete -ch pCubeShape1"}));
  for (const mayaHost::CommandRecord& c : host.commandLog()) {
    EXPECT_FALSE(c.displayEnabled) << c.text;
    EXPECT_FALSE(c.undoEnabled) << c.text;
    EXPECT_TRUE(c.succeeded) << c.text;
  }

  const MeshSnapshot mesh = host.readMesh("pCubeShape1");
  EXPECT_TRUE(isLaidOut(mesh));
  EXPECT_TRUE(sharesNoUvBetweenPolygons(mesh));
  EXPECT_TRUE(mesh.history.empty());
  // Counter-clockwise in the tile, sampled over [0.005, 0.995] of the face.
  const float s[4] = {0.005f, 0.995f, 0.995f, 0.005f}, t[4] = {0.005f, 0.005f, 0.995f, 0.995f};
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 4; ++c) {
      const int corner = mesh.polygonStarts[p] + c;
      const FaceTileCoord d = decodeFaceTile(mesh.cornerUVs[2 * corner], mesh.cornerUVs[2 * corner + 1]);
      EXPECT_NEAR(d.s, s[c], 1e-5f) << p << " " << c;
      EXPECT_NEAR(d.t, t[c], 1e-5f) << p << " " << c;
    }
}

// Line k goes to the first polygon after line k-1's whose index exceeds k * P / 100.
std::vector<int> exactProgressIndices(int polygonCount) {
  std::vector<int> out;
  for (long long i = 0, k = 0; i < polygonCount; ++i)
    if (i * 100 > k * polygonCount) {
      out.push_back(static_cast<int>(i));
      ++k;
    }
  return out;
}

class ProgressLines : public TilerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgressLines, FollowTheHundredthRule) {
  const int polygons = GetParam();
  host.addMesh("grid", quadGridMesh(polygons, 1));
  EXPECT_EQ(tile("grid"), MStatus::kSuccess);
  const std::vector<int> lines = progressIndices(polygons);
  EXPECT_EQ(lines, exactProgressIndices(polygons));
  EXPECT_EQ(lines.size(), static_cast<size_t>(polygons > 100 ? 100 : polygons - 1));
  EXPECT_TRUE(isLaidOut(host.readMesh("grid")));
}

INSTANTIATE_TEST_SUITE_P(LayOutFaceTiles, ProgressLines,
                         ::testing::Values(1, 2, 6, 99, 100, 101, 250, 1000, 1234));

TEST_F(LayOutFaceTiles, ProgressLinesOfLargeMeshesLandWhereExpected) {
  host.addMesh("thousand", quadGridMesh(1000, 1));
  host.addMesh("quarter", quadGridMesh(250, 1));
  tile("thousand");
  std::vector<int> expected;
  for (int i = 1; i <= 991; i += 10) expected.push_back(i);
  EXPECT_EQ(progressIndices(1000), expected);
  EXPECT_EQ(texts(MessageKind::info).back(), "Done 991 of 1000 faces.");

  host.clearLogs();
  tile("quarter");
  const std::vector<int> lines = progressIndices(250);
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(std::vector<int>(lines.begin(), lines.begin() + 5), (std::vector<int>{1, 3, 6, 8, 11}));
  EXPECT_EQ(lines.back(), 248);
}

TEST_F(LayOutFaceTiles, OnePolygonGetsNoProgressLine) {
  host.addMesh("single", quadGridMesh(1, 1));
  EXPECT_EQ(tile("single"), MStatus::kSuccess);
  EXPECT_EQ(texts(MessageKind::info), (std::vector<std::string>{"Laying out: single"}));
  EXPECT_TRUE(isLaidOut(host.readMesh("single")));
}

TEST_F(LayOutFaceTiles, TriangleFourthWriteLandsOnCornerTwo) {
  MeshDescription triangles;
  triangles.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  triangles.faceVertexCounts = {3, 3};
  triangles.faceVertexIndices = {0, 1, 2, 0, 2, 3};
  host.addMesh("tris", triangles);
  EXPECT_EQ(tile("tris"), MStatus::kSuccess);
  const MeshSnapshot mesh = host.readMesh("tris");
  EXPECT_TRUE(isLaidOut(mesh));
  // Polygon 1 ends lower-left, lower-right, upper-left.
  const int corner2 = mesh.polygonStarts[1] + 2;
  EXPECT_EQ(mesh.cornerUVs[2 * corner2], tileLeftU(1));
  EXPECT_EQ(mesh.cornerUVs[2 * corner2 + 1], kTileUpperV);
}

TEST_F(LayOutFaceTiles, FiveSidedPolygonIsReportedAndLeftAsCut) {
  // Polygons 0-2 and 4 are quads, polygon 3 a pentagon.
  MeshDescription mesh = quadGridMesh(5, 1);
  mesh.positions.insert(mesh.positions.end(), {3.5f, 0.0f, 1.5f});
  const int apex = static_cast<int>(mesh.positions.size() / 3) - 1;
  mesh.faceVertexCounts[3] = 5;
  mesh.faceVertexIndices.insert(mesh.faceVertexIndices.begin() + 3 * 4 + 2, apex);
  host.addMesh("mixed", mesh);

  EXPECT_EQ(tile("mixed"), MStatus::kSuccess);
  const std::vector<std::string> info = texts(MessageKind::info);
  const std::string note = "Poly 3 has more then 4 sides. This is not supported at the moment.";
  ASSERT_EQ(info.size(), 1u + 4u + 1u);
  EXPECT_EQ(info[3], "Done 3 of 5 faces.");  // the line comes before the polygon's note
  EXPECT_EQ(info[4], note);
  EXPECT_EQ(info[5], "Done 4 of 5 faces.");
  EXPECT_TRUE(errors().empty());

  const MeshSnapshot result = host.readMesh("mixed");
  for (int p : {0, 1, 2, 4}) EXPECT_TRUE(isLaidOutInTile(result, p));
  EXPECT_TRUE(sharesNoUvBetweenPolygons(result));
  // The pentagon keeps its own copies of the planar UVs, inside [0, 1].
  for (int c = result.polygonStarts[3]; c < result.polygonStarts[4]; ++c) {
    ASSERT_GE(result.cornerUvIds[c], 0);
    EXPECT_GE(result.cornerUVs[2 * c], 0.0f);
    EXPECT_LE(result.cornerUVs[2 * c], 1.0f);
  }
}

struct StepFailure {
  HostOperation operation;
  const char* error;
  MStatus::MStatusCode status;
};

void PrintTo(const StepFailure& f, std::ostream* os) { *os << f.error; }

class FailingStep : public TilerTest, public ::testing::WithParamInterface<StepFailure> {};

// Each failure shows its own error; the later steps still run, and only the
// history deletion decides the result.
TEST_P(FailingStep, ShowsItsErrorAndTheLaterStepsStillRun) {
  const StepFailure& failure = GetParam();
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  host.injectFailure(failure.operation);
  EXPECT_EQ(tile("cube"), failure.status);
  EXPECT_EQ(errors(), std::vector<std::string>{failure.error});
  EXPECT_EQ(progressIndices(6), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(commandTexts(),
            (std::vector<std::string>{"polyProjection -type Planar -ibd on -md b cube",
                                      "polyEvaluate -edge cube", "polyMapCut cube.e[0:11]",
                                      "delete -ch cube"}));
}

INSTANTIATE_TEST_SUITE_P(
    LayOutFaceTiles, FailingStep,
    ::testing::Values(
        StepFailure{HostOperation::polyProjection, "Error creating planar Uvs", MStatus::kSuccess},
        StepFailure{HostOperation::polyMapCut, "Error cutting Edges", MStatus::kSuccess},
        StepFailure{HostOperation::syncObject, "Error synching Object", MStatus::kSuccess},
        StepFailure{HostOperation::deleteHistory, "Error deleting history", MStatus::kFailure}));

TEST_F(LayOutFaceTiles, EveryStepFailingShowsAllFourErrorsInOrder) {
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  for (HostOperation op : {HostOperation::polyProjection, HostOperation::polyMapCut,
                           HostOperation::syncObject, HostOperation::deleteHistory})
    host.injectFailure(op);
  EXPECT_EQ(tile("cube"), MStatus::kFailure);
  EXPECT_EQ(errors(), (std::vector<std::string>{"Error creating planar Uvs", "Error cutting Edges",
                                                "Error synching Object",
                                                "Error deleting history"}));
}

TEST_F(LayOutFaceTiles, FailedProjectionStillCutsAndLaysOutExistingUvs) {
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  host.injectFailure(HostOperation::polyProjection);
  tile("cube");
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_TRUE(isLaidOut(mesh));
  EXPECT_TRUE(sharesNoUvBetweenPolygons(mesh));
}

TEST_F(LayOutFaceTiles, FailedCutLeavesSharedUvsThatLaterPolygonsMove) {
  host.addMesh("cube", cubeMesh());
  host.injectFailure(HostOperation::polyMapCut);
  tile("cube");
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_FALSE(sharesNoUvBetweenPolygons(mesh));
  EXPECT_FALSE(isLaidOut(mesh));
  EXPECT_TRUE(isLaidOutInTile(mesh, 5));  // the last polygon written wins its corners
}

TEST_F(LayOutFaceTiles, FailedHistoryDeletionKeepsTheLayoutAndTheHistory) {
  host.addMesh("cube", cubeMesh());
  host.injectFailure(HostOperation::deleteHistory);
  EXPECT_EQ(tile("cube"), MStatus::kFailure);
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_TRUE(isLaidOut(mesh));
  EXPECT_EQ(mesh.history.size(), 2u);  // projection and cut
}

class UnusableEdgeCount : public TilerTest,
                          public ::testing::WithParamInterface<HostOperation> {};

// Without an edge count there is no range to cut: the cut counts as failed
// and is not attempted; the rest runs as usual.
TEST_P(UnusableEdgeCount, SkipsTheCutAndReportsIt) {
  host.addMesh("cube", cubeMesh());
  host.injectFailure(GetParam());
  EXPECT_EQ(tile("cube"), MStatus::kSuccess);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error cutting Edges"});
  EXPECT_EQ(commandTexts(),
            (std::vector<std::string>{"polyProjection -type Planar -ibd on -md b cube",
                                      "polyEvaluate -edge cube", "delete -ch cube"}));
  EXPECT_EQ(progressIndices(6).size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(LayOutFaceTiles, UnusableEdgeCount,
                         ::testing::Values(HostOperation::polyEvaluate,
                                           HostOperation::polyEvaluateEmptyResult));

TEST_F(LayOutFaceTiles, MeshWithoutPolygonsFailsOnlyTheCut) {
  host.addMesh("empty", MeshDescription{});
  EXPECT_EQ(tile("empty"), MStatus::kSuccess);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error cutting Edges"});
  EXPECT_EQ(texts(MessageKind::info), std::vector<std::string>{"Laying out: empty"});
}

// "polyProjection -type Planar -ibd on -md b " takes 42 of the 511 characters,
// "polyMapCut " + ".e[0:11]" 19, and "delete -ch " 11.
struct LongName {
  size_t length;
  std::vector<std::string> errors;
  MStatus::MStatusCode status;
};

void PrintTo(const LongName& c, std::ostream* os) { *os << c.length << " characters"; }

class LongNodeName : public TilerTest, public ::testing::WithParamInterface<LongName> {};

// A command that would not fit the buffer is not run (cut off, it could name
// another node); its step fails. The joined texts are not bounded.
TEST_P(LongNodeName, CommandsThatWouldBeCutOffAreNotRun) {
  const LongName& c = GetParam();
  const std::string name = "m" + std::string(c.length - 1, 'x');
  host.addMesh(name, cubeMesh());
  // What a cut-off projection command would name.
  const std::string decoy = name.substr(0, 511 - 42);
  if (decoy != name) host.addMesh(decoy, cubeMesh());

  EXPECT_EQ(tile(name), c.status);
  EXPECT_EQ(errors(), c.errors);
  EXPECT_EQ(texts(MessageKind::info).front(), "Laying out: " + name);
  const std::vector<std::string> commands = commandTexts();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "polyEvaluate -edge " + name),
            commands.end());
  for (const std::string& command : commands) EXPECT_NE(command.find(name), std::string::npos);
  if (decoy != name) {
    EXPECT_TRUE(host.readMesh(decoy).history.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    LayOutFaceTiles, LongNodeName,
    ::testing::Values(LongName{469, {}, MStatus::kSuccess},
                      LongName{470, {"Error creating planar Uvs"}, MStatus::kSuccess},
                      LongName{493, {"Error creating planar Uvs", "Error cutting Edges"},
                               MStatus::kSuccess},
                      LongName{501,
                               {"Error creating planar Uvs", "Error cutting Edges",
                                "Error deleting history"},
                               MStatus::kFailure}));

}  // namespace
}  // namespace quilt::test
