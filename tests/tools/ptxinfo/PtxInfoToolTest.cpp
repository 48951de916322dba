// Runs the ptxinfo executable on the conformance fixtures, against what the
// reference tool printed for them, and on damaged files and bad command lines.

#include "ConformanceData.h"
#include "DamagedCopies.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <Ptexture.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quilt::test::readFile;
using quilt::test::RunSetup;
using quilt::test::ScratchFolder;
using quilt::test::ToolResult;

ToolResult runPtxinfo(const std::vector<std::string>& args) {
  return quilt::test::runTool(PTXINFO_PATH, args);
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// One row of the transcripts' index: the file of what the reference tool
// printed (standard output and error together), its command line, its exit status.
struct Transcript {
  std::string file;
  std::vector<std::string> arguments;
  int exitStatus;
};

std::vector<Transcript> transcripts() {
  std::vector<Transcript> rows;
  std::ifstream index(quilt::conformance::dataFile("ptxinfo/INDEX.tsv"));
  for (std::string line; std::getline(index, line);) {
    std::istringstream fields(line);
    std::string file, command, status;
    if (!std::getline(fields, file, '\t') || !std::getline(fields, command, '\t') ||
        !std::getline(fields, status))
      continue;
    std::vector<std::string> arguments = words(command);
    arguments.erase(arguments.begin());  // the program's name
    rows.push_back({file, arguments, std::stoi(status)});
  }
  return rows;
}

bool asksForVersion(const Transcript& row) {
  for (const std::string& argument : row.arguments)
    if (argument == "-v") return true;
  return false;
}

// Every transcript, byte for byte and with its exit status, run in the
// fixtures' folder as it was made; -v prints our own version on its line.
TEST(PtxinfoTranscripts, EveryRunPrintsWhatTheReferenceToolPrinted) {
  const std::vector<Transcript> rows = transcripts();
  ASSERT_GT(rows.size(), 100u);
  RunSetup setup;
  setup.folder = quilt::conformance::dataDir().string();
  setup.mergeStreams = true;
  for (const Transcript& row : rows) {
    SCOPED_TRACE(row.file);
    const ToolResult run = quilt::test::runTool(PTXINFO_PATH, row.arguments, setup);
    std::string expected = readFile(quilt::conformance::dataFile("ptxinfo/" + row.file));
    std::string printed = run.out;
    if (asksForVersion(row)) {
      const size_t firstLine = expected.find('\n') + 1;
      EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
                "Ptex v2.4 (quilt ptxinfo " QUILT_VERSION ")\n");
      expected.erase(0, firstLine);
      printed.erase(0, printed.find('\n') + 1);
    }
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_TRUE(printed == expected) << "printed:\n"
                                     << printed.substr(0, 3000) << "\nexpected:\n"
                                     << expected.substr(0, 3000);
  }
}

std::string fixture(const char* name) { return quilt::conformance::fixtureFile(name); }

TEST(Ptxinfo, OptionsCombineAndFaceLimitsTheFaceLines) {
  // -fm and -f -m print the same; -F3, -F 3 and --face=3 the same.
  const ToolResult apart = runPtxinfo({"-f", "-m", fixture("edits_u8_rgb")});
  EXPECT_EQ(apart.exitStatus, 0);
  EXPECT_EQ(runPtxinfo({"-fm", fixture("edits_u8_rgb")}).out, apart.out);
  EXPECT_NE(apart.out.find("meta:\n"), std::string::npos);
  EXPECT_NE(apart.out.find("face 3:  res:"), std::string::npos);

  const std::string faceThree =
      "face 3:  res: 3 2 (8 x 4)  adjface: 1 -1 -1 2  adjedge: 2 0 0 1  flags: (none)\n"
      "texels: 32\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-F3", fixture("edits_u8_rgb")},
                                             {"-F", "3", fixture("edits_u8_rgb")},
                                             {"--face=3", "-f", fixture("edits_u8_rgb")},
                                             {fixture("edits_u8_rgb"), "--face", "3"}}) {
    const ToolResult run = runPtxinfo(args);
    EXPECT_EQ(run.exitStatus, 0) << args[0];
    ASSERT_GE(run.out.size(), faceThree.size());
    EXPECT_EQ(run.out.substr(run.out.size() - faceThree.size()), faceThree) << args[0];
  }
  const ToolResult data = runPtxinfo({"-d", "-F", "2", fixture("edits_u8_rgb")});
  EXPECT_NE(data.out.find("face 2:  res: 3 3 (8 x 8)"), std::string::npos);
  EXPECT_NE(data.out.find("  data (8 x 8), const:  0.624 0.624 0.624\n"), std::string::npos)
      << data.out;
  EXPECT_EQ(data.out.find("face 1:"), std::string::npos);
}

// A file of one face a polygon, with the given adjacency, and a mesh in its
// meta data under the keys painting tools use.
struct CarriedMeshFile {
  Ptex::MeshType meshType = Ptex::mt_quad;
  std::vector<std::vector<int>> adjfaces, adjedges;  // per face, 4 each (a triangle's 4th unused)
  std::vector<int32_t> counts, indices;
  std::vector<float> positions;
};

void writeCarriedMeshFile(const std::string& path, const CarriedMeshFile& file) {
  Ptex::String error;
  const int faces = int(file.adjfaces.size());
  PtexWriter* writer =
      PtexWriter::open(path.c_str(), file.meshType, Ptex::dt_uint8, 1, -1, faces, error);
  ASSERT_NE(writer, nullptr) << error.c_str();
  writer->writeMeta("PtexFaceVertCounts", file.counts.data(), int(file.counts.size()));
  writer->writeMeta("PtexFaceVertIndices", file.indices.data(), int(file.indices.size()));
  writer->writeMeta("PtexVertPositions", file.positions.data(), int(file.positions.size()));
  const uint8_t grey = 128;
  for (int f = 0; f < faces; ++f) {
    int adjfaces[4], adjedges[4];
    std::copy(file.adjfaces[f].begin(), file.adjfaces[f].end(), adjfaces);
    std::copy(file.adjedges[f].begin(), file.adjedges[f].end(), adjedges);
    EXPECT_TRUE(
        writer->writeConstantFace(f, Ptex::FaceInfo(Ptex::Res(1, 1), adjfaces, adjedges), &grey));
  }
  EXPECT_TRUE(writer->close(error)) << error.c_str();
  writer->release();
}

// -c compares the adjacency with the mesh the file carries: face i is
// polygon i; a quad file lays triangles out in the lower-left half of their
// faces (as quilt-bake does), a triangle file in triangular faces.
TEST(Ptxinfo, AdjacencyIsComparedWithTheMeshTheFileCarries) {
  // Two quads side by side: quad 0's edge 1 (vertex 1 to 4) is quad 1's edge 3.
  const std::vector<int32_t> quadCounts = {4, 4}, quadIndices = {0, 1, 4, 3, 1, 2, 5, 4};
  const std::vector<float> quadPositions = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
  const std::vector<int> none = {-1, -1, -1, -1}, zeros = {0, 0, 0, 0};
  const struct {
    const char* name;
    CarriedMeshFile file;
    int status;
    const char* printed;
  } cases[] = {
      {"matching quads",
       {Ptex::mt_quad,
        {{-1, 1, -1, -1}, {-1, -1, -1, 0}},
        {{0, 3, 0, 0}, {0, 0, 0, 1}},
        quadCounts,
        quadIndices,
        quadPositions},
       0,
       "Adjacency information appears consistent.\n"
       "Adjacency matches the mesh in the meta data (2 polygons).\n"},
      {"borders where the mesh shares an edge",
       {Ptex::mt_quad, {none, none}, {zeros, zeros}, quadCounts, quadIndices, quadPositions},
       2,
       "Adjacency information appears consistent.\n"
       "face 0 edge 1 does not match the mesh: the file has no neighbour, the mesh face 1 edge 3\n"
       "face 1 edge 3 does not match the mesh: the file has no neighbour, the mesh face 0 edge "
       "1\n"},
      {"consistent, but across the wrong edge",
       {Ptex::mt_quad,
        {{-1, 1, -1, -1}, {-1, -1, 0, -1}},
        {{0, 2, 0, 0}, {0, 0, 1, 0}},
        quadCounts,
        quadIndices,
        quadPositions},
       2,
       "Adjacency information appears consistent.\n"
       "face 0 edge 1 does not match the mesh: the file has face 1 edge 2, the mesh face 1 edge 3\n"
       "face 1 edge 2 does not match the mesh: the file has face 0 edge 1, the mesh no neighbour\n"
       "face 1 edge 3 does not match the mesh: the file has no neighbour, the mesh face 0 edge "
       "1\n"},
      // Two triangles: triangle 0's edge 1 (vertex 1 to 2) is triangle 1's edge 0.
      {"matching triangles",
       {Ptex::mt_triangle,
        {{-1, 1, -1, -1}, {0, -1, -1, -1}},
        {{0, 0, 0, 0}, {1, 0, 0, 0}},
        {3, 3},
        {0, 1, 2, 2, 1, 3},
        {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}},
       0,
       "Adjacency information appears consistent.\n"
       "Adjacency matches the mesh in the meta data (2 polygons).\n"},
      {"a mesh of another face count",
       {Ptex::mt_quad,
        {none, none, none},
        {zeros, zeros, zeros},
        quadCounts,
        quadIndices,
        quadPositions},
       0,
       "Adjacency information appears consistent.\n"
       "Adjacency not compared with the mesh in the meta data: it has 2 polygons and the file 3 "
       "faces.\n"},
      {"a mesh that is none",
       {Ptex::mt_quad, {none, none}, {zeros, zeros}, {4, 2}, {0, 1, 4, 3, 1, 2}, quadPositions},
       2,
       "Adjacency information appears consistent.\n"
       "The mesh in the meta data is not valid: polygon 1 has 2 corners in PtexFaceVertCounts; "
       "every polygon "
       "needs at least 3.\n"},
  };
  ScratchFolder scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.file("carried.ptx");
    writeCarriedMeshFile(path, c.file);
    const ToolResult run = runPtxinfo({"-c", path});
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, c.printed);
    EXPECT_EQ(run.err, "");
  }
}

void expectOneLineFailure(const ToolResult& run, const std::string& mention) {
  EXPECT_EQ(run.exitStatus, 1);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  EXPECT_EQ(run.err.rfind("ptxinfo: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(mention), std::string::npos) << run.err;
}

TEST(Ptxinfo, FaceOutsideTheFileFails) {
  const ToolResult run = runPtxinfo({"-f", "-F", "20", fixture("grid_u8_rgb")});
  expectOneLineFailure(run, "no face 20");
  EXPECT_EQ(run.out, "");
}

TEST(Ptxinfo, DamagedLevelDataFailsWhenRead) {
  // Cut inside the full-resolution level: the header and face infos still
  // read, so the file opens, but the last faces' texels do not.
  const std::string damaged = quilt::test::cutInsideLevelZero(readFile(fixture("grid_u8_rgb")));
  ASSERT_FALSE(damaged.empty());
  ScratchFolder scratch;
  const std::string cut = scratch.file("cut.ptx");
  quilt::test::writeFile(cut, damaged);

  EXPECT_EQ(runPtxinfo({"-f", cut}).exitStatus, 0);
  const ToolResult texels = runPtxinfo({"-d", cut});
  expectOneLineFailure(texels, "read failed");
  // Faces before the damage are printed; the damaged one is not printed as zeros.
  EXPECT_NE(texels.out.find("face 0:  res: 3 3 (8 x 8)"), std::string::npos);
  EXPECT_EQ(texels.out.find("face 19:"), std::string::npos);
  EXPECT_EQ(texels.out.find("texels:"), std::string::npos);
}

// Damage the library finds at open and reads the file without: ptxinfo prints
// what it can and fails, whatever it was asked to show.
TEST(Ptxinfo, DamageSeenAtOpenFails) {
  const struct {
    const char* name;
    const char* fixture;
    size_t offset;  // the byte replaced
    char value;
    const char* mention;
  } cases[] = {
      // editdatapos (extended header bytes 32 to 39) far past the end.
      {"edit position", "edits_u8_rgb", 64 + 32 + 7, char(0xff), "edit data damaged"},
      // A quad file marked as a triangle file: faces not square.
      {"mesh type", "grid_u8_rgb", 8, 0, "not square"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = readFile(fixture(c.fixture));
    ASSERT_GT(bytes.size(), c.offset);
    bytes[c.offset] = c.value;
    ScratchFolder scratch;
    const std::string damaged = scratch.file("damaged.ptx");
    quilt::test::writeFile(damaged, bytes);
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"-f"}, {"-m"}}) {
      std::vector<std::string> args = options;
      args.push_back(damaged);
      expectOneLineFailure(runPtxinfo(args), c.mention);
    }
  }
}

TEST(Ptxinfo, FilesThatAreNoPtexFilesFailOnOneLine) {
  ScratchFolder scratch;
  const struct {
    const char* name;
    std::string bytes;
    const char* mention;
  } cases[] = {
      {"empty.ptx", "", "Not a ptex file"},
      {"text.ptx", "this is not a texture\nsecond line\n", "Not a ptex file"},
      {"version.ptx", std::string("Ptex\x07\0\0\0", 8) + std::string(56, '\0'),
       "Unsupported ptex file version (7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quilt::test::writeFile(scratch.file(c.name), c.bytes);
    expectOneLineFailure(runPtxinfo({scratch.file(c.name)}), c.mention);
  }
  const ToolResult missing = runPtxinfo({scratch.file("missing.ptx")});
  expectOneLineFailure(missing, scratch.file("missing.ptx"));
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST(Ptxinfo, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    SCOPED_TRACE(flag);
    const ToolResult run = runPtxinfo({flag});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("usage: ptxinfo", 0), 0u) << run.out;
    for (const char* option :
         {"-v", "-m", "-f", "-d", "-D", "-t", "-i", "-c", "--face", "--version"})
      EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  const ToolResult version = runPtxinfo({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "ptxinfo (quilt) " QUILT_VERSION "\n");
  const ToolResult alone = runPtxinfo({"-v"});
  EXPECT_EQ(alone.exitStatus, 0);
  EXPECT_EQ(alone.out, "Ptex v2.4 (quilt ptxinfo " QUILT_VERSION ")\n");
}

TEST(Ptxinfo, BadCommandLinesFailOnOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"-x", "file.ptx"}, {"--verbose", "file.ptx"}, {"-F", "many", "-f", "file.ptx"},
      {"-f", "-F"},       {"a.ptx", "b.ptx"},
  };
  for (const auto& args : cases) {
    const ToolResult run = runPtxinfo(args);
    EXPECT_EQ(run.exitStatus, 1) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("ptxinfo: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
  }
}

}  // namespace
