// Runs the ptxinfo executable on oracle fixtures and on damaged files.

#include "ConformanceData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;


// Reads in binary so that damaged or zero bytes arrive unchanged. A file that cannot be opened
// gives an empty string.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An `exitCode` of -1 means the tool did not start or did not end normally, which none of the
// statuses expected here can be confused with.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A scratch folder for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/quilt-ptxinfo-test-XXXXXX";
        if (mkdtemp(name)) _path = name;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing. `_path` is empty when
        // mkdtemp failed, and nothing must be removed then.
        if (!_path.empty()) fs::remove_all(_path, ec);
    }
    const fs::path& path() const { return _path; }

private:
    fs::path _path;
};

// Runs ptxinfo with the given arguments (no shell involved), capturing both streams.
ToolRun runPtxinfo(const std::vector<std::string>& args)
{
    // The streams are captured in files, not pipes, so a long texel dump cannot fill a pipe and
    // block the child while the parent waits for it. Both files are read before this folder is
    // removed on return.
    ScratchDir scratch;
    fs::path outPath = scratch.path() / "stdout", errPath = scratch.path() / "stderr";
    std::vector<std::string> argvStrings{PTXINFO_PATH};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers go straight into the strings, so `argvStrings` must be complete by now:
    // adding to it later could move them.
    for (auto& arg : argvStrings) argv.push_back(&arg[0]);
    // execv finds the end of the arguments by this null.
    argv.push_back(nullptr);

    ToolRun run;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The redirection happens in the child, so the test's own streams are untouched. _exit
        // skips the exit handlers and buffered output that the child inherited from the test
        // process.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        // Reached just when execv failed, since on success it does not return. The test then sees
        // status 127, which differs from the 0, 1 and 2 it expects.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    // A tool killed by a signal has no exit status and is reported as -1, so a crash cannot pass
    // for an ordinary failure.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// getline drops the line ends and does not add an empty line after a final newline, so the size of
// the result is the number of lines printed.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Compares whole lines, column spacing included, so "numFaces        20" does not match a line
// that ends in 200.
bool hasLine(const std::string& text, const std::string& line)
{
    for (const auto& l : lines(text)) {
        if (l == line) return true;
    }
    return false;
}

// An error run: status 1, exactly one line on stderr and, for errors found
// before any reading, nothing on stdout.
void expectOneLineFailure(const ToolRun& run, const std::string& mention, bool nothingPrinted = true)
{
    EXPECT_EQ(run.exitCode, 1);
    if (nothingPrinted) {
        EXPECT_EQ(run.out, "");
    }
    // Must stop here on empty text, because `size() - 1` in the next check would wrap around.
    ASSERT_FALSE(run.err.empty());
    // The first newline has to be the last character. That rules out a second line and also a
    // message without a newline, for which find returns npos.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_EQ(run.err.rfind("ptxinfo: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(mention), std::string::npos) << run.err;
}

class PtxinfoOnFixtures : public testing::Test {
protected:
    static std::string fixture(const char* name) { return quilt::conformance::dataFile(name); }
};

// Lists the lines that must appear, in no particular order; other lines in the output are allowed.
struct HeaderCase {
    const char* file;
    std::vector<std::string> expectedLines;
};

TEST_F(PtxinfoOnFixtures, PrintsHeaderFacts)
{
    const HeaderCase cases[] = {
        {"grid_u8_rgb.ptx",
         {"meshType        quad", "dataType        uint8", "numChannels     3", "alphaChannel    none",
          "numFaces        20", "uBorderMode     clamp", "vBorderMode     clamp", "edgeFilterMode  none",
          "hasMipMaps      yes", "hasEdits        no", "metaKeys        0"}},
        {"tri_grid_half_2ch.ptx",
         {"meshType        triangle", "dataType        float16", "numChannels     2", "numFaces        24",
          "uBorderMode     periodic", "vBorderMode     black", "hasMipMaps      no"}},
        {"grid_u16_rgba_periodic.ptx", {"dataType        uint16", "alphaChannel    3", "numChannels     4"}},
        {"cube_half_tanvec.ptx", {"edgeFilterMode  tanvec"}},
        {"edits_u8_rgb.ptx", {"hasEdits        yes", "metaKeys        2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ToolRun run = runPtxinfo({fixture(c.file)});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(hasLine(run.out, "file            " + fixture(c.file))) << run.out;
        for (const auto& line : c.expectedLines) EXPECT_TRUE(hasLine(run.out, line)) << line << "\n" << run.out;
        // The trailing space keeps this from matching the "numFaces" header line.
        EXPECT_EQ(run.out.find("face "), std::string::npos) << "face lines without -f";
    }
}

TEST_F(PtxinfoOnFixtures, FaceInfoListsEveryFaceOrTheOneAskedFor)
{
    ToolRun all = runPtxinfo({"-f", fixture("grid_u8_rgb.ptx")});
    EXPECT_EQ(all.exitCode, 0);
    int faceLines = 0;
    // The comparison yields 0 or 1, so the sum counts the lines that start with "face ".
    for (const auto& line : lines(all.out)) faceLines += line.rfind("face ", 0) == 0;
    EXPECT_EQ(faceLines, 20);
    // The adjacency goes edge by edge from 0 to 3. Face 0 has no neighbour across edges 0 and 3,
    // meets face 1 across edge 1 and face 5 across edge 2; the 3 in `adjedges` says that it
    // touches face 1 at that face's edge 3.
    EXPECT_TRUE(hasLine(all.out, "face 0  8x8  adjfaces -1 1 5 -1  adjedges 0 3 0 0  flags constant,nbconstant"))
        << all.out;
    EXPECT_TRUE(hasLine(all.out, "face 4  2x1  adjfaces -1 -1 9 3  adjedges 0 0 0 1  flags -")) << all.out;

    // Asking for one face by number is enough to get its line; -f is not needed as well.
    ToolRun one = runPtxinfo({"-F", "4", fixture("grid_u8_rgb.ptx")});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_TRUE(hasLine(one.out, "face 4  2x1  adjfaces -1 -1 9 3  adjedges 0 0 0 1  flags -")) << one.out;
    EXPECT_FALSE(hasLine(one.out, "face 0  8x8  adjfaces -1 1 5 -1  adjedges 0 3 0 0  flags constant,nbconstant"));

    // Triangles have three edges.
    ToolRun tri = runPtxinfo({"--face=0", "-f", fixture("tri_grid_half_2ch.ptx")});
    EXPECT_EQ(tri.exitCode, 0);
    EXPECT_TRUE(hasLine(tri.out, "face 0  8x8  adjfaces -1 3 1  adjedges 0 2 0  flags -")) << tri.out;
}

TEST_F(PtxinfoOnFixtures, MetaDataShowsEveryTypeQuoted)
{
    ToolRun run = runPtxinfo({"-m", fixture("meta_all_u8.ptx")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // Floats are expected with up to 9 significant digits and doubles with up to 17, enough to
    // restore the exact value: 0.1 prints as 0.100000001 and as 0.10000000000000001. Negative zero
    // keeps its sign, quotes inside a string gain a backslash and UTF-8 bytes pass through
    // unchanged.
    for (const char* line : {
             "metadata: 13 keys",
             "  \"int8\" int8[6]: -128 -1 0 1 1 127",
             "  \"int16\" int16[6]: -32768 -2 0 7 311 32767",
             "  \"int32\" int32[6]: -2147483648 -123456789 0 42 99991 2147483647",
             "  \"float\" float[7]: 0.100000001 -2.5 3.40282347e+38 1.17549435e-38 1.40129846e-45 0 0.333333343",
             "  \"double\" double[6]: 3.1415926535897931 -1e-300 1.0000000000000001e+300 0.10000000000000001 -0 "
             "0.14285714285714285",
             "  \"empty\" string: \"\"",
             "  \"utf8 text\" string: \"p\xc3\xa4x \xe2\x98\xba, commas, \\\"quotes\\\"\"",
             "  \"single int32\" int32[1]: 1",
         }) {
        EXPECT_TRUE(hasLine(run.out, line)) << line << "\n" << run.out.substr(0, 2000);
    }
}

TEST_F(PtxinfoOnFixtures, TexelDumpPrintsRawValues)
{
    ToolRun one = runPtxinfo({"-d", "-F", "4", fixture("grid_u8_rgb.ptx")});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.err, "");
    EXPECT_TRUE(hasLine(one.out, "face 4  2x1")) << one.out;
    // A texel line holds u and v, then one raw value per channel. Face 4 is 2x1, so its texels are
    // 0 0 and 1 0.
    EXPECT_TRUE(hasLine(one.out, "  0 0: 90 167 232")) << one.out;
    EXPECT_TRUE(hasLine(one.out, "  1 0: 90 96 92")) << one.out;

    // All faces: one header line a face and one line a texel.
    ToolRun all = runPtxinfo({"-d", fixture("fan_u8_gray.ptx")});
    EXPECT_EQ(all.exitCode, 0);
    int headers = 0, texels = 0, expectedTexels = 0;
    for (const auto& line : lines(all.out)) {
        int face, u, v;
        // sscanf returns 3 just for a complete face header, and each header says how many texel
        // lines to expect: "face 4  2x1" would add 2.
        if (std::sscanf(line.c_str(), "face %d  %dx%d", &face, &u, &v) == 3) {
            ++headers;
            expectedTexels += u * v;
        }
        if (line.rfind("  ", 0) == 0 && line.find(':') != std::string::npos) ++texels;
    }
    EXPECT_EQ(headers, 8);
    EXPECT_EQ(texels, expectedTexels);
    // More texels than the 8 faces means that at least one face has more than one, so the count
    // above is not met by one line per face.
    EXPECT_GT(texels, 8);
}

TEST_F(PtxinfoOnFixtures, FaceOutsideTheFileFails)
{
    // The file has faces 0 to 19, so 20 is the first number outside it. The number is refused
    // before any header line reaches stdout.
    expectOneLineFailure(runPtxinfo({"-f", "-F", "20", fixture("grid_u8_rgb.ptx")}), "no face 20");
}

// Starts at the highest byte and shifts down to the lowest: bytes 0x10 0x02 give 2, then 2 * 256 +
// 16 = 528. The cast to uint8_t stops bytes above 127 from being sign-extended. `offset + size`
// must lie within `bytes`.
uint64_t littleEndian(const std::string& bytes, size_t offset, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | uint8_t(bytes[offset + size_t(i)]);
    return value;
}

TEST_F(PtxinfoOnFixtures, DamagedLevelDataFailsWhenRead)
{
    // Cut inside the full-resolution level: the header and face infos still
    // read, so the file opens, but the last faces' texels do not.
    std::string bytes = readFile(fixture("grid_u8_rgb.ptx"));
    // The fields read below lie in the first 64 bytes, so a shorter file must stop the test here.
    ASSERT_GE(bytes.size(), 64u);
    // The level infos come after the 64-byte header and three sections whose sizes stand at
    // offsets 28, 32 and 36. The level data follows them, and the first 8 bytes of the level infos
    // give the size of the first level.
    uint64_t levelInfoPos = 64 + littleEndian(bytes, 28, 4) + littleEndian(bytes, 32, 4) + littleEndian(bytes, 36, 4);
    uint64_t levelDataPos = levelInfoPos + littleEndian(bytes, 40, 4);
    uint64_t level0Size = littleEndian(bytes, size_t(levelInfoPos), 8);
    // With more than 200 bytes in the level, dropping its last 100 leaves over half of it, so the
    // cut falls among the later faces and not at the start.
    ASSERT_GT(level0Size, 200u);
    ScratchDir scratch;
    fs::path cut = scratch.path() / "cut.ptx";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool runs.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(levelDataPos + level0Size - 100));

    ToolRun header = runPtxinfo({cut.string()});
    EXPECT_EQ(header.exitCode, 0) << header.err;
    ToolRun texels = runPtxinfo({"-d", cut.string()});
    // The failure comes up in the middle of the dump, when earlier faces are already on stdout, so
    // the check for empty output is turned off.
    expectOneLineFailure(texels, "read failed", false);
    // Faces before the damage are printed; the damaged one is not printed as zeros.
    EXPECT_NE(texels.out.find("face 0  8x8"), std::string::npos);
    // Face 19 is the last of the 20, so its data is in the part cut off.
    EXPECT_EQ(texels.out.find("face 19  1x1"), std::string::npos);
}

TEST(Ptxinfo, HelpGoesToStdoutAndSucceeds)
{
    for (const char* flag : {"-h", "--help"}) {
        SCOPED_TRACE(flag);
        ToolRun run = runPtxinfo({flag});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // Position 0 is required, so nothing may be printed ahead of the usage line.
        EXPECT_EQ(run.out.rfind("usage: ptxinfo", 0), 0u) << run.out;
        for (const char* option : {"-f", "-m", "-d", "--face", "--help"})
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(Ptxinfo, MissingFileFailsOnOneLine)
{
    ScratchDir scratch;
    // The folder was just created and is empty, so the file cannot exist. The message must carry
    // both this path and the system's reason.
    std::string missing = (scratch.path() / "missing.ptx").string();
    ToolRun run = runPtxinfo({missing});
    expectOneLineFailure(run, missing);
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

TEST(Ptxinfo, NonPtexFilesFailOnOneLine)
{
    ScratchDir scratch;
    // `bytes` is a std::string because the version case contains zeros. Its first part is given a
    // length of 8, as a plain literal would end at the first zero: four letters, then 7 as a
    // little-endian number. Another 56 zeros bring it to the 64 bytes of a full header, so the
    // version and not the length is what gets refused.
    const struct {
        const char* name;
        std::string bytes;
        const char* mention;
    } cases[] = {
        {"empty.ptx", "", "Not a ptex file"},
        {"text.ptx", "this is not a texture\nsecond line\n", "Not a ptex file"},
        {"version.ptx", std::string("Ptex\x07\0\0\0", 8) + std::string(56, '\0'), "Unsupported ptex file version (7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = scratch.path() / c.name;
        std::ofstream(path, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
        expectOneLineFailure(runPtxinfo({path.string()}), c.mention);
    }
}

// Status 2 marks a mistake in the arguments, while trouble with a file gives 1. The files named
// here do not have to exist, since the command line is refused before one is opened.
TEST(Ptxinfo, BadCommandLinesExitTwo)
{
    // In turn: no file, an unknown short option, an unknown long one, a face that is not a number,
    // -F without its value, and two files.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-x", "file.ptx"},
        {"--verbose", "file.ptx"},
        {"-F", "many", "-f", "file.ptx"},
        {"-f", "-F"},
        {"a.ptx", "b.ptx"},
    };
    for (const auto& args : cases) {
        ToolRun run = runPtxinfo(args);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(args);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    }
}

}  // namespace
