// The quiltTiler command's front end: arguments, name resolution, object types.
#include "TilerTestSupport.h"

#include <string>
#include <vector>

namespace quilt::test {
namespace {

using mayaHost::cubeMesh;

// Runs the command on small scenes and checks which meshes it lays out, which texts it shows and
// which status it returns. A test builds its scene in the host, runs the command, then reads back
// the errors, the info lines, the command log and the UVs. When the sole item or the argument list
// is refused, the command log must stay empty, which shows that no layout step began. Where one
// test runs the command twice, it clears the logs in between so that the second run is judged
// alone.
constexpr int kCurveType = 267;  // some shape that is not a mesh

class QuiltTilerCommand : public TilerTest {
 protected:
  // True once a single corner has a UV; a negative id means the corner has none. This works only
  // for meshes that start without UVs, as those from cubeMesh() do. One built with withSharedUvs
  // would count as touched before the command ran, so its UV values have to be compared instead.
  bool touched(const std::string& mesh) const {
    const MeshSnapshot snapshot = host.readMesh(mesh);
    for (int uv : snapshot.cornerUvIds)
      if (uv >= 0) return true;
    return false;
  }
};

class WrongArgumentCount : public QuiltTilerCommand,
                           public ::testing::WithParamInterface<std::vector<std::string>> {};

// Both meshes exist, so the case with two names can fail only for their number and not for an
// unknown name.
TEST_P(WrongArgumentCount, IsRefusedWithoutTouchingTheScene) {
  host.addMesh("a", cubeMesh());
  host.addMesh("b", cubeMesh());
  const mayaHost::CommandResult run = host.runCommand("quiltTiler", GetParam());
  EXPECT_EQ(run.status, MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Only 1 poly object"});
  EXPECT_TRUE(texts(MessageKind::info).empty());
  EXPECT_TRUE(host.commandLog().empty());
  EXPECT_FALSE(touched("a"));
  EXPECT_FALSE(touched("b"));
}

// One name too few and one too many.
INSTANTIATE_TEST_SUITE_P(QuiltTilerCommand, WrongArgumentCount,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"a", "b"}));

TEST_F(QuiltTilerCommand, TransformStandsForItsFirstChildMesh) {
  host.addTransform("pCube1");
  host.addMesh("pCubeShape1", cubeMesh(), "pCube1");
  host.addMesh("pCubeShape2", cubeMesh(), "pCube1");
  EXPECT_EQ(tile("pCube1"), MStatus::kSuccess);
  EXPECT_EQ(texts(MessageKind::info).front(), "Laying out: pCubeShape1");
  // A command that named only the transform, |pCube1, would fail this search, as would one for the
  // second child.
  for (const std::string& command : commandTexts())
    EXPECT_NE(command.find("pCubeShape1"), std::string::npos) << command;
  EXPECT_TRUE(isLaidOut(host.readMesh("pCubeShape1")));
  EXPECT_FALSE(touched("pCubeShape2"));
}

// The builders are lambdas without captures, which convert to a plain function pointer. Each must
// create a node called "top", the name the test passes to the command.
struct NotAMesh {
  const char* name;
  void (*build)(mayaHost::HostScene&);
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the raw bytes.
void PrintTo(const NotAMesh& c, std::ostream* os) { *os << c.name; }

class NotAMeshItem : public QuiltTilerCommand, public ::testing::WithParamInterface<NotAMesh> {};

TEST_P(NotAMeshItem, FailsWithOnlyPolys) {
  GetParam().build(host);
  EXPECT_EQ(tile("top"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Only Polys!"});
  EXPECT_TRUE(host.commandLog().empty());
}

INSTANTIATE_TEST_SUITE_P(
    QuiltTilerCommand, NotAMeshItem,
    ::testing::Values(NotAMesh{"transform of a transform of a mesh",
                               [](mayaHost::HostScene& h) {
                                 // Only a direct child counts: the first child of top is itself a
                                 // transform, so the mesh below it is not reached.
                                 h.addTransform("top");
                                 h.addTransform("inner", "top");
                                 h.addMesh("shape", cubeMesh(), "inner");
                               }},
                      NotAMesh{"transform without children",
                               [](mayaHost::HostScene& h) { h.addTransform("top"); }},
                      NotAMesh{"transform whose first child is another shape",
                               [](mayaHost::HostScene& h) {
                                 // The curve has to be added before the mesh to be the first
                                 // child; the mesh after it does not rescue the item.
                                 h.addTransform("top");
                                 h.addNode("curve", kCurveType, "top");
                                 h.addMesh("shape", cubeMesh(), "top");
                               }},
                      NotAMesh{"a shape that is not a mesh",
                               [](mayaHost::HostScene& h) { h.addNode("top", kCurveType); }}));

// A misspelt name must not pass for a laid-out mesh in a pipeline script.
TEST_F(QuiltTilerCommand, NameThatNamesNothingIsAnErrorThatChangesNothing) {
  // The two names differ by a pair of swapped letters, so a loose match would show up as a touched
  // mesh.
  host.addMesh("pSphere1", cubeMesh());
  EXPECT_EQ(tile("pShpere1"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"No object matches name: pShpere1"});
  EXPECT_TRUE(texts(MessageKind::info).empty());
  EXPECT_TRUE(host.commandLog().empty());
  EXPECT_FALSE(touched("pSphere1"));
}

// Two meshes that share their short name under different transforms: the
// commands name each by its DAG path, so each lays out the mesh it was given
// and no other.
TEST_F(QuiltTilerCommand, MeshesSharingAShortNameAreEachLaidOutByTheirPath) {
  host.addTransform("left");
  host.addTransform("right");
  host.addMesh("shape", withSharedUvs(cubeMesh()), "left");
  host.addMesh("shape", withSharedUvs(cubeMesh()), "right");
  // Both meshes start with UVs, so the left one is proved unchanged by comparing its values with
  // this copy, taken before the first run.
  const std::vector<float> untouched = host.readMesh("|left|shape").cornerUVs;

  EXPECT_EQ(tile("right"), MStatus::kSuccess);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(texts(MessageKind::info).front(), "Laying out: shape");
  EXPECT_EQ(commandTexts(), (std::vector<std::string>{
                                "polyProjection -type Planar -ibd on -md b |right|shape",
                                "polyEvaluate -edge |right|shape",
                                "polyMapCut |right|shape.e[0:11]", "delete -ch |right|shape"}));
  EXPECT_TRUE(isLaidOut(host.readMesh("|right|shape")));
  EXPECT_EQ(host.readMesh("|left|shape").cornerUVs, untouched);

  // The short name stands for both: each is laid out in turn, by its path.
  host.clearLogs();
  // This run lays out the left mesh for the first time and the right one again, which must leave
  // it laid out.
  EXPECT_EQ(tile("shape"), MStatus::kSuccess);
  EXPECT_TRUE(errors().empty());
  EXPECT_TRUE(isLaidOut(host.readMesh("|left|shape")));
  EXPECT_TRUE(isLaidOut(host.readMesh("|right|shape")));
}

// The pattern matches all five nodes, and the curve partC ends the run before partD. The meshes
// done before it keep their layout although the command as a whole fails.
TEST_F(QuiltTilerCommand, ItemsAreLaidOutInListOrderUntilOneIsNotAMesh) {
  host.addMesh("partA", cubeMesh());
  host.addTransform("partB");
  host.addMesh("partBShape", cubeMesh(), "partB");
  host.addNode("partC", kCurveType);
  host.addMesh("partD", cubeMesh());
  EXPECT_EQ(tile("part*"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Only Polys!"});
  // partBShape is visited once through its transform and once by its own name.
  EXPECT_EQ(texts(MessageKind::info)[0], "Laying out: partA");
  EXPECT_TRUE(isLaidOut(host.readMesh("partA")));
  EXPECT_TRUE(isLaidOut(host.readMesh("partBShape")));
  EXPECT_FALSE(touched("partD"));
}

// The first skip history deletions succeed and the next times of them fail.
struct LastMeshStatus {
  int skip, times;
  MStatus::MStatusCode status;
};

class StatusOfTheLastMesh : public QuiltTilerCommand,
                            public ::testing::WithParamInterface<LastMeshStatus> {};

TEST_P(StatusOfTheLastMesh, IsTheCommandsStatus) {
  host.addMesh("meshA", cubeMesh());
  host.addMesh("meshB", cubeMesh());
  host.injectFailure(HostOperation::deleteHistory, GetParam().skip, GetParam().times);
  EXPECT_EQ(tile("mesh*"), GetParam().status);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error deleting history"});
  EXPECT_TRUE(isLaidOut(host.readMesh("meshA")));
  EXPECT_TRUE(isLaidOut(host.readMesh("meshB")));
}

// With {0, 1} the deletion fails for meshA and works for meshB, so the command succeeds although
// an error was shown. With {1, 1} meshA passes and meshB fails, and so does the command.
INSTANTIATE_TEST_SUITE_P(QuiltTilerCommand, StatusOfTheLastMesh,
                         ::testing::Values(LastMeshStatus{0, 1, MStatus::kSuccess},
                                           LastMeshStatus{1, 1, MStatus::kFailure}));

TEST_F(QuiltTilerCommand, ItemWhoseNodeCannotBeFetchedEndsTheCommand) {
  host.addMesh("meshA", cubeMesh());
  host.addMesh("meshB", cubeMesh());
  // Skipping one call lets the fetch for meshA succeed and makes the one for meshB fail.
  host.injectFailure(HostOperation::getDependNode, 1);
  EXPECT_EQ(tile("mesh*"), MStatus::kFailure);
  EXPECT_EQ(errors(), std::vector<std::string>{"Error getting Depend Node"});
  EXPECT_TRUE(isLaidOut(host.readMesh("meshA")));
  EXPECT_FALSE(touched("meshB"));
}

TEST_F(QuiltTilerCommand, CannotBeUndone) {
  const mayaHost::CommandTraits traits = host.probeCommand("quiltTiler");
  ASSERT_TRUE(traits.found);
  EXPECT_FALSE(traits.isUndoable);
  // Maya does not call undoIt on a command that is not undoable; called directly, it still has to
  // report success.
  EXPECT_EQ(traits.undoItStatus, MStatus::kSuccess);
  // redoIt and hasSyntax are the base class's.
  EXPECT_EQ(traits.redoItStatus, MStatus::kNotImplemented);
  EXPECT_FALSE(traits.hasSyntax);
}

}  // namespace
}  // namespace quilt::test
