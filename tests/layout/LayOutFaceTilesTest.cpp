// The layout procedure, run through the real plug-in in the stand-in host.
#include "TilerTestSupport.h"

#include <maya/MGlobal.h>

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
  // The commands name the mesh by its DAG path.
  EXPECT_EQ(commandTexts(),
            (std::vector<std::string>{
                "polyProjection -type Planar -ibd on -md b |pCube1|pCubeShape1",
                "polyEvaluate -edge |pCube1|pCubeShape1", "polyMapCut |pCube1|pCubeShape1.e[0:11]",
                "delete -ch |pCube1|pCubeShape1"}));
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
      const FaceTileCoord d =
          decodeFaceTile(mesh.cornerUVs[2 * corner], mesh.cornerUVs[2 * corner + 1]);
      EXPECT_NEAR(d.s, s[c], 1e-5f) << p << " " << c;
      EXPECT_NEAR(d.t, t[c], 1e-5f) << p << " " << c;
    }
}

// Line k goes to the first polygon after line k-1's whose index exceeds
// k * P / 100, all in single precision: step = float(P) / 100, and the test is
// float(i) > float(k) * step with the product rounded to float. Exact or
// double-precision arithmetic puts some lines one polygon later.
std::vector<int> singlePrecisionProgressIndices(int polygonCount) {
  std::vector<int> out;
  const float step = static_cast<float>(static_cast<unsigned>(polygonCount)) / 100.0f;
  int k = 0;
  for (unsigned i = 0; i < static_cast<unsigned>(polygonCount); ++i) {
    if (static_cast<float>(i) > static_cast<float>(k) * step) {
      out.push_back(static_cast<int>(i));
      ++k;
    }
  }
  return out;
}

class ProgressLines : public TilerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgressLines, FollowTheHundredthRule) {
  const int polygons = GetParam();
  host.addMesh("grid", quadGridMesh(polygons, 1));
  EXPECT_EQ(tile("grid"), MStatus::kSuccess);
  const std::vector<int> lines = progressIndices(polygons);
  EXPECT_EQ(lines, singlePrecisionProgressIndices(polygons));
  EXPECT_EQ(lines.size(), static_cast<size_t>(polygons > 100 ? 100 : polygons - 1));
  EXPECT_TRUE(isLaidOut(host.readMesh("grid")));
}

// 105, 106, 130, 210, 312 and 15190 are sizes where the single-precision rule
// and exact (or double-precision) arithmetic place a line differently.
INSTANTIATE_TEST_SUITE_P(LayOutFaceTiles, ProgressLines,
                         ::testing::Values(1, 2, 6, 99, 100, 101, 105, 106, 130, 210, 250, 312,
                                           1000, 1234, 15190));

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

  // In single precision 60 * 1.05f rounds to just below 63: line 60 comes at
  // polygon 63, not at 64.
  host.addMesh("hundredFive", quadGridMesh(105, 1));
  host.clearLogs();
  tile("hundredFive");
  const std::vector<int> lines105 = progressIndices(105);
  ASSERT_EQ(lines105.size(), 100u);
  EXPECT_EQ(lines105[59], 62);
  EXPECT_EQ(lines105[60], 63);
  EXPECT_EQ(lines105[61], 65);
}

// Tiles from 65536 on hold fewer than 256 distinct u positions: the mesh gets
// one warning line, after the "Laying out: " line and before the progress.
TEST_F(LayOutFaceTiles, MeshReachingCoarseTilesGetsOneWarning) {
  host.addMesh("fine", quadGridMesh(65536, 1));
  host.addMesh("coarse", quadGridMesh(65537, 1));
  EXPECT_EQ(tile("fine"), MStatus::kSuccess);
  EXPECT_TRUE(texts(MessageKind::warning).empty());

  host.clearLogs();
  EXPECT_EQ(tile("coarse"), MStatus::kSuccess);
  EXPECT_EQ(texts(MessageKind::warning),
            std::vector<std::string>{
                "1 of 65537 polygons lie past UV tile 65535, where single-precision UVs hold "
                "fewer than 256 distinct u positions per tile (128 at polygon 65536): their "
                "textures lose detail across u."});
  ASSERT_GE(host.messages().size(), 3u);
  EXPECT_EQ(host.messages()[1].kind, MessageKind::warning);
  EXPECT_EQ(host.messages()[2].text, "Done 1 of 65537 faces.");
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(isLaidOutInTile(host.readMesh("coarse"), 65536));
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
  bool laysOut;  // whether the polygon pass runs
};

void PrintTo(const StepFailure& f, std::ostream* os) { *os << f.error; }

class FailingStep : public TilerTest, public ::testing::WithParamInterface<StepFailure> {};

// Each failure shows its own error and the later steps still run. The history
// deletion decides the result, unless the cut failed: then the polygons keep
// their shared UVs and the result is a failure.
TEST_P(FailingStep, ShowsItsErrorAndTheLaterStepsStillRun) {
  const StepFailure& failure = GetParam();
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  host.injectFailure(failure.operation);
  EXPECT_EQ(tile("cube"), failure.status);
  EXPECT_EQ(errors(), std::vector<std::string>{failure.error});
  const std::vector<int> progress =
      failure.laysOut ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{};
  EXPECT_EQ(progressIndices(6), progress);
  EXPECT_EQ(commandTexts(),
            (std::vector<std::string>{"polyProjection -type Planar -ibd on -md b |cube",
                                      "polyEvaluate -edge |cube", "polyMapCut |cube.e[0:11]",
                                      "delete -ch |cube"}));
}

INSTANTIATE_TEST_SUITE_P(
    LayOutFaceTiles, FailingStep,
    ::testing::Values(
        StepFailure{HostOperation::polyProjection, "Error creating planar Uvs", MStatus::kSuccess,
                    true},
        StepFailure{HostOperation::polyMapCut, "Error cutting Edges", MStatus::kFailure, false},
        StepFailure{HostOperation::syncObject, "Error synching Object", MStatus::kSuccess, true},
        StepFailure{HostOperation::deleteHistory, "Error deleting history", MStatus::kFailure,
                    true}));

TEST_F(LayOutFaceTiles, EveryStepFailingShowsAllFourErrorsInOrder) {
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  for (HostOperation op : {HostOperation::polyProjection, HostOperation::polyMapCut,
                           HostOperation::syncObject, HostOperation::deleteHistory})
    host.injectFailure(op);
  EXPECT_EQ(tile("cube"), MStatus::kFailure);
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"Error creating planar Uvs", "Error cutting Edges",
                                      "Error synching Object", "Error deleting history"}));
}

TEST_F(LayOutFaceTiles, FailedProjectionStillCutsAndLaysOutExistingUvs) {
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  host.injectFailure(HostOperation::polyProjection);
  tile("cube");
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_TRUE(isLaidOut(mesh));
  EXPECT_TRUE(sharesNoUvBetweenPolygons(mesh));
}

// The UVs a mesh has after the planar projection alone.
std::vector<float> projectedUvs(mayaHost::HostScene& host, const MeshDescription& mesh) {
  host.addMesh("projectedOnly", mesh);
  EXPECT_EQ(MGlobal::executeCommand("polyProjection -type Planar -ibd on -md b projectedOnly"),
            MStatus::kSuccess);
  return host.readMesh("projectedOnly").cornerUVs;
}

// Corner writes into UVs that polygons still share would move the neighbours'
// corners (on a cube, 16 of 24 would end wrong): without the cut, the mesh
// keeps the projection's UVs and the command fails.
TEST_F(LayOutFaceTiles, FailedCutWritesNoCornerAndFails) {
  host.addMesh("cube", cubeMesh());
  const std::vector<float> projected = projectedUvs(host, cubeMesh());
  host.clearLogs();
  host.injectFailure(HostOperation::polyMapCut);
  EXPECT_EQ(tile("cube"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error cutting Edges"});
  EXPECT_EQ(texts(MessageKind::info), std::vector<std::string>{"Laying out: cube"});
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_EQ(mesh.cornerUVs, projected);
  EXPECT_TRUE(mesh.history.empty());  // the history deletion still ran
}

TEST_F(LayOutFaceTiles, FailedHistoryDeletionKeepsTheLayoutAndTheHistory) {
  host.addMesh("cube", cubeMesh());
  host.injectFailure(HostOperation::deleteHistory);
  EXPECT_EQ(tile("cube"), MStatus::kFailure);
  const MeshSnapshot mesh = host.readMesh("cube");
  EXPECT_TRUE(isLaidOut(mesh));
  EXPECT_EQ(mesh.history.size(), 2u);  // projection and cut
}

class UnusableEdgeCount : public TilerTest, public ::testing::WithParamInterface<HostOperation> {};

// Without an edge count there is no range to cut: the cut counts as failed
// and is not attempted, no corner is written, and the command fails.
TEST_P(UnusableEdgeCount, SkipsTheCutAndTheCornersAndFails) {
  host.addMesh("cube", withSharedUvs(cubeMesh()));
  const std::vector<float> projected = projectedUvs(host, cubeMesh());
  host.clearLogs();
  host.injectFailure(GetParam());
  EXPECT_EQ(tile("cube"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error cutting Edges"});
  EXPECT_EQ(commandTexts(),
            (std::vector<std::string>{"polyProjection -type Planar -ibd on -md b |cube",
                                      "polyEvaluate -edge |cube", "delete -ch |cube"}));
  EXPECT_TRUE(progressIndices(6).empty());
  EXPECT_EQ(host.readMesh("cube").cornerUVs, projected);
}

INSTANTIATE_TEST_SUITE_P(LayOutFaceTiles, UnusableEdgeCount,
                         ::testing::Values(HostOperation::polyEvaluate,
                                           HostOperation::polyEvaluateEmptyResult));

TEST_F(LayOutFaceTiles, MeshWithoutPolygonsHasNoEdgesToCutAndFails) {
  host.addMesh("empty", MeshDescription{});
  EXPECT_EQ(tile("empty"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error cutting Edges"});
  EXPECT_EQ(texts(MessageKind::info), std::vector<std::string>{"Laying out: empty"});
}

// "polyProjection -type Planar -ibd on -md b " takes 42 of the 511 characters,
// "polyMapCut " + ".e[0:11]" 19, and "delete -ch " 11; the path of a mesh at
// the top of the scene one more, its leading '|'.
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
  const std::string decoy = name.substr(0, 511 - 42 - 1);
  if (decoy != name) host.addMesh(decoy, cubeMesh());

  EXPECT_EQ(tile(name), c.status);
  EXPECT_EQ(errors(), c.errors);
  EXPECT_EQ(texts(MessageKind::info).front(), "Laying out: " + name);
  const std::vector<std::string> commands = commandTexts();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "polyEvaluate -edge |" + name),
            commands.end());
  for (const std::string& command : commands) EXPECT_NE(command.find(name), std::string::npos);
  if (decoy != name) {
    EXPECT_TRUE(host.readMesh(decoy).history.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    LayOutFaceTiles, LongNodeName,
    ::testing::Values(
        LongName{468, {}, MStatus::kSuccess},
        LongName{469, {"Error creating planar Uvs"}, MStatus::kSuccess},
        LongName{492, {"Error creating planar Uvs", "Error cutting Edges"}, MStatus::kFailure},
        LongName{500,
                 {"Error creating planar Uvs", "Error cutting Edges", "Error deleting history"},
                 MStatus::kFailure}));

}  // namespace
}  // namespace quilt::test
