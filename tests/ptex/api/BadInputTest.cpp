// Damaged and hostile files: every one either fails to open with a text naming the
// file and the problem, or opens with the damage kept where it is: a face whose
// data is damaged reads as zeros, reported once through the error handler naming
// the file and the face, while the other faces read on; damage found at open that
// the file reads without (faces a triangle file cannot hold, damaged edits) is
// reported the same way.

#include "ApiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace quilt::test {
namespace {

using Bytes = std::vector<uint8_t>;

// grid_u8_rgb: 20 quad faces, three uint8 channels, no meta data; face 13 is tiled.
const char* const kBase = "grid_u8_rgb";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

std::string readFailed(const std::string& path) {
  return "PtexReader error: read failed (EOF) PtexFile: " + path + "\n";
}

std::string unzipFailed(const std::string& path) {
  return "PtexReader error: unzip failed, file corrupt PtexFile: " + path + "\n";
}

// Replaces the face info block with one whose face 0 has `res`.
void setFace0Res(Bytes& b, int8_t ulog2, int8_t vlog2) {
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

void garble(Bytes& b, uint64_t from, uint64_t count) {
  for (uint64_t i = from; i < from + count; i++) b[i] ^= 0x5A;
}

struct OpenFailure {
  const char* name;
  std::function<void(Bytes&)> damage;  // null: the file does not exist
  std::function<std::string(const std::string& path)> error;
};

const OpenFailure kOpenFailures[] = {
    {"Missing", nullptr,
     [](const std::string& p) {
       return "Can't open ptex file: " + p + "\nNo such file or directory";
     }},
    {"Empty", [](Bytes& b) { b.clear(); },
     [](const std::string& p) { return "Not a ptex file: " + p; }},
    {"ThreeBytes", [](Bytes& b) { b.resize(3); },
     [](const std::string& p) { return "Not a ptex file: " + p; }},
    {"BadMagic", [](Bytes& b) { b[0] = 'Q'; },
     [](const std::string& p) { return "Not a ptex file: " + p; }},
    {"Version7", [](Bytes& b) { poke<uint32_t>(b, 4, 7); },
     [](const std::string& p) { return "Unsupported ptex file version (7): " + p; }},
    {"MeshType5", [](Bytes& b) { poke<uint32_t>(b, 8, 5); },
     [](const std::string& p) { return "Invalid mesh type (5): " + p; }},
    {"DataType9", [](Bytes& b) { poke<uint32_t>(b, 12, 9); },
     [](const std::string& p) { return "Invalid data type (9): " + p; }},
    // The checks run on the header bytes there are; the empty sections then fail.
    {"CutInsideHeader", [](Bytes& b) { b.resize(10); },
     [](const std::string& p) { return repeat(unzipFailed(p), 2); }},
    {"CutAfterHeader", [](Bytes& b) { b.resize(64); },
     [](const std::string& p) { return repeat(readFailed(p), 4); }},
    {"CutAfterExtHeader", [](Bytes& b) { b.resize(104); },
     [](const std::string& p) { return repeat(readFailed(p), 3); }},
    {"GarbledFaceInfo",
     [](Bytes& b) { garble(b, layoutOf(b).faceinfoPos + 2, layoutOf(b).faceinfosize - 6); },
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
     [](const std::string& p) {
       return "PtexReader error: face 0 has an invalid resolution PtexFile: " + p + "\n";
     }},
    {"NegativeFaceResolution", [](Bytes& b) { setFace0Res(b, -1, 2); },
     [](const std::string& p) {
       return "PtexReader error: face 0 has an invalid resolution PtexFile: " + p + "\n";
     }},
    {"LevelZeroMissesFaces",
     [](Bytes& b) { poke<uint32_t>(b, size_t(layoutOf(b).levelinfoPos) + 12, 19); },
     [](const std::string& p) {
       return "PtexReader error: level 0 does not hold every face PtexFile: " + p + "\n";
     }},
};

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, GiveNullAndAnErrorNamingFileAndProblem) {
  const OpenFailure& c = GetParam();
  ScratchFolder scratch;
  const std::string path = scratch.file("damaged.ptx");
  if (c.damage) {
    Bytes bytes = readBytes(oracleFile(kBase));
    c.damage(bytes);
    writeBytes(path, bytes);
  }
  const std::string expected = c.error(path);

  Ptex::String error;
  EXPECT_EQ(PtexTexture::open(path.c_str(), error), nullptr);
  EXPECT_EQ(error.c_str(), expected);

  // The cache reports the same text once, then answers null silently.
  PtexPtr<PtexCache> cache(PtexCache::create(10, 0));
  Ptex::String first, second;
  EXPECT_EQ(cache->get(path.c_str(), first), nullptr);
  EXPECT_EQ(first.c_str(), expected);
  EXPECT_EQ(cache->get(path.c_str(), second), nullptr);
  EXPECT_STREQ(second.c_str(), "");
}

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }
INSTANTIATE_TEST_SUITE_P(Damage, OpenFailures, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure>& info) {
                           return std::string(info.param.name);
                         });

// Damage inside face data is found when the face is read.
struct ReadFailure {
  const char* name;
  int face;
  std::function<void(Bytes&, const FileLayout&)> damage;
  const char* message;
};

const ReadFailure kReadFailures[] = {
    {"CutInsideFaceBlock", 3,
     [](Bytes& b, const FileLayout& l) { b.resize(size_t(l.level0Offsets[3]) + 3); },
     "PtexReader error: read failed (EOF)"},
    {"GarbledFaceBlock", 3,
     [](Bytes& b, const FileLayout& l) {
       garble(b, l.level0Offsets[3] + 2, (l.level0Fdh[3] & 0x3fffffff) - 6);
     },
     "PtexReader error: unzip failed, file corrupt"},
    {"TileLargerThanFace", 13,
     [](Bytes& b, const FileLayout& l) {
       b[size_t(l.level0Offsets[13])] = 9;
       b[size_t(l.level0Offsets[13]) + 1] = 9;
     },
     "PtexReader error: face data block corrupt"},
    {"TileHeaderBeyondBlock", 13,
     [](Bytes& b, const FileLayout& l) {
       poke<uint32_t>(b, size_t(l.level0Offsets[13]) + 2, 0x7fffffffu);
     },
     "PtexReader error: face data block corrupt"},
};

void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> faceBytes(PtexTexture* t, int face) {
  const Ptex::Res res = t->getFaceInfo(face).res;
  std::vector<uint8_t> image(
      size_t(res.size()) * size_t(t->numChannels()) * size_t(Ptex::DataSize(t->dataType())), 0xEE);
  t->getData(face, image.data(), 0);
  return image;
}

float boxLookup(PtexTexture* t, int face) {
  float rgb[3] = {-1, -1, -1};
  PtexFilter* filter = PtexFilter::getFilter(t, PtexFilter::Options(PtexFilter::f_box));
  filter->eval(rgb, 0, 3, face, 0.4f, 0.6f, 0.3f, 0, 0, 0.3f, 1, 0);
  filter->release();
  return rgb[0] + rgb[1] + rgb[2];
}

class ReadFailures : public ::testing::TestWithParam<ReadFailure> {};

TEST_P(ReadFailures, TheDamagedFaceReadsAsZerosReportedOnceAndTheOthersReadOn) {
  const ReadFailure& c = GetParam();
  ScratchFolder scratch;
  const std::string path = scratch.file("damaged.ptx");
  Bytes bytes = readBytes(oracleFile(kBase));
  Ptex::String soundError;
  PtexPtr<PtexTexture> sound(PtexTexture::open(oracleFile(kBase).c_str(), soundError));
  ASSERT_TRUE(sound) << soundError;
  c.damage(bytes, layoutOf(bytes));
  writeBytes(path, bytes);

  RecordingErrorHandler handler;
  PtexPtr<PtexCache> cache(PtexCache::create(10, 0, false, 0, &handler));
  Ptex::String error;
  PtexTexture* t = cache->get(path.c_str(), error);
  ASSERT_NE(t, nullptr) << error;
  EXPECT_STREQ(error.c_str(), "");
  // Face 0 is loaded before the damage is met, face 1 only after it.
  EXPECT_EQ(faceBytes(t, 0), faceBytes(sound.get(), 0));
  std::vector<uint8_t> damaged = faceBytes(t, c.face);
  EXPECT_EQ(std::count(damaged.begin(), damaged.end(), 0), long(damaged.size()));
  EXPECT_EQ(faceBytes(t, c.face), damaged);
  EXPECT_EQ(faceBytes(t, 0), faceBytes(sound.get(), 0));
  EXPECT_EQ(faceBytes(t, 1), faceBytes(sound.get(), 1));
  EXPECT_EQ(boxLookup(t, 0), boxLookup(sound.get(), 0));
  t->release();

  EXPECT_EQ(handler.messages(),
            std::vector<std::string>{std::string(c.message) + ", face " + std::to_string(c.face) +
                                     " PtexFile: " + path + "\n"});
  // The texture is still served, and its sound faces still read.
  t = cache->get(path.c_str(), error);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(faceBytes(t, 2), faceBytes(sound.get(), 2));
  EXPECT_EQ(faceBytes(t, c.face), damaged);
  t->release();
  EXPECT_EQ(handler.messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Damage, ReadFailures, ::testing::ValuesIn(kReadFailures),
                         [](const ::testing::TestParamInfo<ReadFailure>& info) {
                           return std::string(info.param.name);
                         });

// Quad files with faces that are not square, marked as triangle files (one byte):
// triangle data is reduced as a square, so such faces read as zeros at every
// resolution, reported once at open, and nothing reads or writes past a buffer.
class NonSquareTriangles : public ::testing::TestWithParam<const char*> {};

TEST_P(NonSquareTriangles, ReadAsZerosAtEveryResolutionReportedOnce) {
  ScratchFolder scratch;
  const std::string path = scratch.file("triangles.ptx");
  Bytes bytes = readBytes(oracleFile(GetParam()));
  ASSERT_EQ(bytes[8], uint8_t(Ptex::mt_quad));
  bytes[8] = uint8_t(Ptex::mt_triangle);
  writeBytes(path, bytes);
  Ptex::String error;
  PtexPtr<PtexTexture> sound(PtexTexture::open(oracleFile(GetParam()).c_str(), error));
  ASSERT_TRUE(sound) << error;

  RecordingErrorHandler handler;
  PtexPtr<PtexCache> cache(PtexCache::create(10, 0, false, 0, &handler));
  PtexPtr<PtexTexture> t(cache->get(path.c_str(), error));
  ASSERT_TRUE(t) << error;
  const std::vector<std::string> messages = handler.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("not square"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("PtexFile: " + path), std::string::npos) << messages[0];

  const int pixelBytes = t->numChannels() * Ptex::DataSize(t->dataType());
  int checked = 0;
  for (int f = 0; f < t->numFaces() && checked < 64; f++) {
    const Ptex::Res full = t->getFaceInfo(f).res;
    if (full.ulog2 == full.vlog2) {
      if (f < 64) {
        EXPECT_EQ(faceBytes(t.get(), f), faceBytes(sound.get(), f)) << "square face " << f;
      }
      continue;
    }
    checked++;
    for (int ul = full.ulog2; ul >= 0; ul--) {
      for (int vl = full.vlog2; vl >= 0; vl--) {
        const Ptex::Res res{int8_t(ul), int8_t(vl)};
        const size_t size = size_t(res.size()) * size_t(pixelBytes);
        std::vector<uint8_t> image(size + 64, 0xEE);
        t->getData(f, image.data(), 0, res);
        EXPECT_EQ(std::count(image.begin(), image.begin() + long(size), 0), long(size))
            << "face " << f << " at " << res.u() << "x" << res.v();
        EXPECT_EQ(std::count(image.begin() + long(size), image.end(), 0xEE), 64)
            << "written past, face " << f;
        PtexPtr<PtexFaceData> data(t->getData(f, res));
        std::vector<uint8_t> pixel(size_t(pixelBytes), 0xEE);
        data->getPixel(0, 0, pixel.data());
        EXPECT_EQ(std::count(pixel.begin(), pixel.end(), 0), pixelBytes) << "face " << f;
      }
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(handler.messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(QuadFixtures, NonSquareTriangles,
                         ::testing::Values("cube_half_tanvec", "cup_float_subfaces", "edits_u8_rgb",
                                           "fan_u8_gray", "grid_half_specials",
                                           "grid_u16_rgba_periodic", "grid_u8_rgb", "many_half_1ch",
                                           "meta_all_u8", "ngon_u8_rgb", "shader_1200_u8_rgba",
                                           "shader_cube_u8_rgba", "tiled_float_rgba",
                                           "wide_float_6ch"));

// Damaged edit data (edits_u8_rgb: edits recorded at byte 1044, 538 bytes, to the
// end of the file, in records at 1044, 1475 and 1511): what cannot be read is
// reported, not passed over in silence.
struct EditDamage {
  const char* name;
  std::function<void(Bytes&)> damage;
  bool reported;
};

constexpr size_t kEditDataSize = 64 + 24;
constexpr size_t kEditDataPos = 64 + 32;

const EditDamage kEditDamages[] = {
    {"PositionAllOnes", [](Bytes& b) { poke<uint64_t>(b, kEditDataPos, ~uint64_t(0)); }, true},
    {"PositionHighByteFlipped", [](Bytes& b) { b[kEditDataPos + 5] ^= 0x40; }, true},
    {"PositionPastTheEnd", [](Bytes& b) { b[kEditDataPos + 1] ^= 0x10; }, true},
    {"SizePastTheEnd", [](Bytes& b) { b[kEditDataSize + 2] ^= 0x01; }, true},
    {"FileCutInTheLastRecordHeader", [](Bytes& b) { b.resize(1511 + 3); }, true},
    // Below the computed end of the sections, a stored position gives way to it.
    {"PositionLowered", [](Bytes& b) { b[kEditDataPos + 1] ^= 0x04; }, false},
};

void PrintTo(const EditDamage& c, std::ostream* os) { *os << c.name; }

class EditDamages : public ::testing::TestWithParam<EditDamage> {};

TEST_P(EditDamages, AreReportedAndTheFileStillOpens) {
  const EditDamage& c = GetParam();
  ScratchFolder scratch;
  const std::string path = scratch.file("edits.ptx");
  Bytes bytes = readBytes(oracleFile("edits_u8_rgb"));
  ASSERT_EQ(bytes.size(), 1582u);
  c.damage(bytes);
  writeBytes(path, bytes);

  RecordingErrorHandler handler;
  PtexPtr<PtexCache> cache(PtexCache::create(10, 0, false, 0, &handler));
  Ptex::String error;
  PtexPtr<PtexTexture> t(cache->get(path.c_str(), error));
  ASSERT_TRUE(t) << error;
  allTexels(t.get());
  const std::vector<std::string> messages = handler.messages();
  if (!c.reported) {
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(t->hasEdits());
    return;
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("PtexReader error: edit data damaged", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("PtexFile: " + path + "\n"), std::string::npos) << messages[0];
}

INSTANTIATE_TEST_SUITE_P(Damage, EditDamages, ::testing::ValuesIn(kEditDamages),
                         [](const ::testing::TestParamInfo<EditDamage>& info) {
                           return std::string(info.param.name);
                         });

TEST(BadInput, RandomCorruptionNeverCrashes) {
  // Flip bytes all over a small file with edits and meta data; every outcome is
  // fine as long as opening and reading everything stays within bounds.
  const Bytes original = readBytes(oracleFile("edits_u8_rgb"));
  ScratchFolder scratch;
  const std::string path = scratch.file("fuzzed.ptx");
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
      EXPECT_NE(std::string(error.c_str()).find(path), std::string::npos) << error.c_str();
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

}  // namespace
}  // namespace quilt::test
