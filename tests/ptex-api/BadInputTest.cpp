// Damaged and hostile files: every one either fails to open with a text naming the
// file and the problem, or (damage inside face data) opens and then reads as zeros
// with the problem reported through the error handler.

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quilt::test {
namespace {

using Bytes = std::vector<uint8_t>;

// grid_u8_rgb: 20 quad faces, three uint8 channels, no meta data; face 13 is tiled.
const char* const kBase = "grid_u8_rgb";

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++) out += text;
    return out;
}

std::string readFailed(const std::string& path)
{
    return "PtexReader error: read failed (EOF) PtexFile: " + path + "\n";
}

std::string unzipFailed(const std::string& path)
{
    return "PtexReader error: unzip failed, file corrupt PtexFile: " + path + "\n";
}

// Replaces the face info block with one whose face 0 has `res`.
void setFace0Res(Bytes& b, int8_t ulog2, int8_t vlog2)
{
    FileLayout l = layoutOf(b);
    Bytes info = inflateAll(b.data() + l.faceinfoPos, l.faceinfosize);
    info[0] = uint8_t(ulog2);
    info[1] = uint8_t(vlog2);
    Bytes zip = deflateAll(info);
    b.erase(b.begin() + long(l.faceinfoPos), b.begin() + long(l.faceinfoPos + l.faceinfosize));
    b.insert(b.begin() + long(l.faceinfoPos), zip.begin(), zip.end());
    poke<uint32_t>(b, 32, uint32_t(zip.size()));
    poke<uint64_t>(b, 64 + 32, uint64_t(b.size()));  // edits, if any, start at the end
}

void garble(Bytes& b, uint64_t from, uint64_t count)
{
    for (uint64_t i = from; i < from + count; i++) b[i] ^= 0x5A;
}

struct OpenFailure {
    const char* name;
    std::function<void(Bytes&)> damage;  // null: the file does not exist
    std::function<std::string(const std::string& path)> error;
};

const OpenFailure kOpenFailures[] = {
    {"Missing", nullptr, [](const std::string& p) { return "Can't open ptex file: " + p + "\nNo such file or directory"; }},
    {"Empty", [](Bytes& b) { b.clear(); }, [](const std::string& p) { return "Not a ptex file: " + p; }},
    {"ThreeBytes", [](Bytes& b) { b.resize(3); }, [](const std::string& p) { return "Not a ptex file: " + p; }},
    {"BadMagic", [](Bytes& b) { b[0] = 'Q'; }, [](const std::string& p) { return "Not a ptex file: " + p; }},
    {"Version7", [](Bytes& b) { poke<uint32_t>(b, 4, 7); },
     [](const std::string& p) { return "Unsupported ptex file version (7): " + p; }},
    {"MeshType5", [](Bytes& b) { poke<uint32_t>(b, 8, 5); },
     [](const std::string& p) { return "Invalid mesh type (5): " + p; }},
    {"DataType9", [](Bytes& b) { poke<uint32_t>(b, 12, 9); },
     [](const std::string& p) { return "Invalid data type (9): " + p; }},
    // The checks run on the header bytes there are; the empty sections then fail.
    {"CutInsideHeader", [](Bytes& b) { b.resize(10); }, [](const std::string& p) { return repeat(unzipFailed(p), 2); }},
    {"CutAfterHeader", [](Bytes& b) { b.resize(64); }, [](const std::string& p) { return repeat(readFailed(p), 4); }},
    {"CutAfterExtHeader", [](Bytes& b) { b.resize(104); }, [](const std::string& p) { return repeat(readFailed(p), 3); }},
    {"GarbledFaceInfo", [](Bytes& b) { garble(b, layoutOf(b).faceinfoPos + 2, layoutOf(b).faceinfosize - 6); },
     [](const std::string& p) { return unzipFailed(p); }},
    {"TwoToThe31Faces", [](Bytes& b) { poke<uint32_t>(b, 24, 0x80000000u); },
     [](const std::string& p) { return "Invalid number of faces (2147483648): " + p; }},
    // Face info and constant data cannot inflate to what these counts need.
    {"MaxIntFaces", [](Bytes& b) { poke<uint32_t>(b, 24, 0x7fffffffu); },
     [](const std::string& p) { return repeat(unzipFailed(p), 2); }},
    {"OneFaceMoreThanStored", [](Bytes& b) { poke<uint32_t>(b, 24, 21); },
     [](const std::string& p) { return repeat(unzipFailed(p), 2); }},
    // The face info stream itself still ends where it should; what follows it does not.
    {"FaceInfoSizeBeyondFile", [](Bytes& b) { poke<uint32_t>(b, 32, 0xffffffffu); },
     [](const std::string& p) { return repeat(readFailed(p), 2); }},
    {"LevelCountBeyondFile", [](Bytes& b) { poke<uint16_t>(b, 22, 0xffff); },
     [](const std::string& p) { return readFailed(p); }},
    {"ExtHeaderSizeBeyondFile", [](Bytes& b) { poke<uint32_t>(b, 28, 0x7fffffffu); },
     [](const std::string& p) { return repeat(readFailed(p), 3); }},
    {"FaceResolutionTooLarge", [](Bytes& b) { setFace0Res(b, 31, 31); },
     [](const std::string& p) { return "PtexReader error: face 0 has an invalid resolution PtexFile: " + p + "\n"; }},
    {"NegativeFaceResolution", [](Bytes& b) { setFace0Res(b, -1, 2); },
     [](const std::string& p) { return "PtexReader error: face 0 has an invalid resolution PtexFile: " + p + "\n"; }},
    {"LevelZeroMissesFaces", [](Bytes& b) { poke<uint32_t>(b, size_t(layoutOf(b).levelinfoPos) + 12, 19); },
     [](const std::string& p) { return "PtexReader error: level 0 does not hold every face PtexFile: " + p + "\n"; }},
};

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, GiveNullAndAnErrorNamingFileAndProblem)
{
    const OpenFailure& c = GetParam();
    ScratchDir scratch;
    const std::string path = scratch.path("damaged.ptx");
    if (c.damage) {
        Bytes bytes = readBytes(oracleFile(kBase));
        c.damage(bytes);
        writeBytes(path, bytes);
    }
    const std::string expected = c.error(path);

    Ptex::String error;
    EXPECT_EQ(PtexTexture::open(path.c_str(), error), nullptr);
    EXPECT_EQ(error, expected);

    // The cache reports the same text once, then answers null silently.
    PtexPtr<PtexCache> cache(PtexCache::create(10, 0));
    Ptex::String first, second;
    EXPECT_EQ(cache->get(path.c_str(), first), nullptr);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(cache->get(path.c_str(), second), nullptr);
    EXPECT_EQ(second, "");
}

void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.name;
}
INSTANTIATE_TEST_SUITE_P(Damage, OpenFailures, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// Damage inside face data is found when the face is read.
struct ReadFailure {
    const char* name;
    int face;
    std::function<void(Bytes&, const FileLayout&)> damage;
    std::function<std::string(const std::string& path)> error;
};

const ReadFailure kReadFailures[] = {
    {"CutInsideFaceBlock", 3, [](Bytes& b, const FileLayout& l) { b.resize(size_t(l.level0Offsets[3]) + 3); }, readFailed},
    {"GarbledFaceBlock", 3,
     [](Bytes& b, const FileLayout& l) { garble(b, l.level0Offsets[3] + 2, (l.level0Fdh[3] & 0x3fffffff) - 6); },
     unzipFailed},
    {"TileLargerThanFace", 13,
     [](Bytes& b, const FileLayout& l) {
         b[size_t(l.level0Offsets[13])] = 9;
         b[size_t(l.level0Offsets[13]) + 1] = 9;
     },
     [](const std::string& p) { return "PtexReader error: face data block corrupt PtexFile: " + p + "\n"; }},
    {"TileHeaderBeyondBlock", 13,
     [](Bytes& b, const FileLayout& l) { poke<uint32_t>(b, size_t(l.level0Offsets[13]) + 2, 0x7fffffffu); },
     [](const std::string& p) { return "PtexReader error: face data block corrupt PtexFile: " + p + "\n"; }},
};

void PrintTo(const ReadFailure& c, std::ostream* os)
{
    *os << c.name;
}

class ReadFailures : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailures, ReadAsZerosAndReportThroughTheHandler)
{
    const ReadFailure& c = GetParam();
    ScratchDir scratch;
    const std::string path = scratch.path("damaged.ptx");
    Bytes bytes = readBytes(oracleFile(kBase));
    c.damage(bytes, layoutOf(bytes));
    writeBytes(path, bytes);

    RecordingErrorHandler handler;
    PtexPtr<PtexCache> cache(PtexCache::create(10, 0, false, 0, &handler));
    Ptex::String error;
    PtexTexture* t = cache->get(path.c_str(), error);
    ASSERT_NE(t, nullptr) << error;
    EXPECT_EQ(error, "");
    const Ptex::Res res = t->getFaceInfo(c.face).res;
    std::vector<uint8_t> image(size_t(res.size()) * 3, 0xEE);
    t->getData(c.face, image.data(), 0);
    EXPECT_EQ(std::count(image.begin(), image.end(), 0), long(image.size()));
    // The texture is now bad: every face reads as zeros.
    float pixel[3] = {1, 1, 1};
    t->getPixel(0, 0, 0, pixel, 0, 3);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0.f);
    t->release();

    std::vector<std::string> messages = handler.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), c.error(path));
    // A bad texture is not served again until purged.
    Ptex::String again;
    EXPECT_EQ(cache->get(path.c_str(), again), nullptr);
    EXPECT_EQ(again, "");
}

INSTANTIATE_TEST_SUITE_P(Damage, ReadFailures, ::testing::ValuesIn(kReadFailures),
                         [](const ::testing::TestParamInfo<ReadFailure>& info) { return std::string(info.param.name); });

TEST(BadInput, RandomCorruptionNeverCrashes)
{
    // Flip bytes all over a small file with edits and meta data; every outcome is
    // fine as long as opening and reading everything stays within bounds.
    const Bytes original = readBytes(oracleFile("edits_u8_rgb"));
    ScratchDir scratch;
    const std::string path = scratch.path("fuzzed.ptx");
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 300; round++) {
        Bytes bytes = original;
        int flips = 1 + int(next() % 8);
        for (int i = 0; i < flips; i++) bytes[next() % bytes.size()] ^= uint8_t(1 + next() % 255);
        if (round % 10 == 0) bytes.resize(next() % bytes.size());
        writeBytes(path, bytes);
        Ptex::String error;
        PtexTexture* t = PtexTexture::open(path.c_str(), error);
        if (!t) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            continue;
        }
        allTexels(t);
        PtexMetaData* meta = t->getMetaData();
        for (int k = 0; k < meta->numKeys(); k++) {
            const char* key = 0;
            Ptex::MetaDataType type;
            meta->getKey(k, key, type);
            const char* text = 0;
            meta->getValue(k, text);
        }
        t->release();
    }
}

} // namespace
} // namespace quilt::test
