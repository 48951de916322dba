// The shader-level and instance inits: the cache, the path copy, and what the
// renderer log shows about each instance's file.
#include <cstring>
#include <filesystem>

#include "ShaderEntryFixture.h"

namespace quilt::test {
namespace {

using InstanceInit = ShaderEntryTest;

// The init keeps its copy of the path in the instance's user pointer; this is null before an init
// has stored one and again after the exit.
const char* storedPath(const ShaderInstance& instance) {
  return static_cast<const char*>(instance.userPointer());
}

TEST_F(InstanceInit, ShaderLevelInitAsksForInstanceInits) {
  EXPECT_EQ(shader->version(), 1);
  EXPECT_EQ(shader->initShader(), miTRUE);
  EXPECT_TRUE(shader->instanceInitsRequested());
  EXPECT_TRUE(renderer->messages().empty());
}

TEST_F(InstanceInit, TagZeroReturnsFalseAndStoresNothing) {
  shader->initShader();
  ShaderInstance& instance = instanceFor({});
  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  EXPECT_EQ(instance.userPointer(), nullptr);
  // No file name is a quiet failure, unlike a named file that cannot be opened, which logs a fatal
  // message.
  EXPECT_TRUE(renderer->messages().empty());
  EXPECT_TRUE(renderer->outstandingAllocations().empty());
  // The exit has to cope with an instance whose init stored nothing.
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
}

TEST_F(InstanceInit, MissingFileIsFatalAndItsCopyIsFreedAtExit) {
  shader->initShader();
  const std::string path = scratchPath("missing.ptx");
  ShaderInstance& instance = instanceFor({path});

  EXPECT_EQ(shader->initInstance(instance), miFALSE);

  // The library's own error text, exactly as it reports it.
  Ptex::String error;
  // Opening the same path directly yields the text to expect, so the test does not depend on the
  // wording of one Ptex release or platform. The result is null, so there is nothing to release.
  PtexTexture* none = PtexTexture::open(path.c_str(), error);
  ASSERT_EQ(none, nullptr);
  ASSERT_FALSE(error.empty());
  EXPECT_EQ(messages(Channel::fatal),
            std::vector<std::string>{"PTEX ERROR: " + std::string(error.c_str()) + "\n"});
  EXPECT_TRUE(messages(Channel::info).empty());

  // The copy is kept for the exit: the path and its zero, in a block of that size.
  ASSERT_NE(storedPath(instance), nullptr);
  EXPECT_STREQ(storedPath(instance), path.c_str());
  const auto held = renderer->outstandingAllocations();
  ASSERT_EQ(held.size(), 1u);
  // A path of 10 characters takes 11 bytes.
  EXPECT_EQ(held[0].size, path.size() + 1);
  EXPECT_EQ(held[0].file, "shader/quiltShade/QuiltShade.cpp");
  // Only that a line was recorded: an exact number would break with every edit of that source.
  EXPECT_GT(held[0].line, 0);

  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
  EXPECT_EQ(instance.userPointer(), nullptr);
  EXPECT_TRUE(renderer->outstandingAllocations().empty());
}

struct DescriptionCase {
  const char* name;
  int alphaChannel;
  const char* descriptionLine;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const DescriptionCase& description, std::ostream* out) { *out << description.name; }

// ShaderEntryTest is a plain fixture, so the parameter interface is added here to make it usable
// with TEST_P.
class InstanceDescription : public ShaderEntryTest,
                            public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(InstanceDescription, OpeningAndDescriptionLines) {
  TextureLayout layout;
  layout.numChannels = 4;
  layout.alphaChannel = GetParam().alphaChannel;
  layout.numFaces = 1200;
  // Small faces keep a file of 1200 of them cheap to write.
  layout.resLog2 = 1;
  const std::string path = texture("rgba.ptx", layout);
  shader->initShader();
  ShaderInstance& instance = instanceFor({path});

  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  // Comparing the whole list also fixes the order of the two lines and rules out a third.
  EXPECT_EQ(messages(Channel::info),
            (std::vector<std::string>{"quiltShade :: Opening " + path + " \n",
                                      GetParam().descriptionLine}));
  EXPECT_TRUE(messages(Channel::fatal).empty());
  EXPECT_STREQ(storedPath(instance), path.c_str());
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
}

// The two cases differ only in the alpha index: 3 is printed as a number, -1 as "(none)". The last
// argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    FourChannelUint8, InstanceDescription,
    ::testing::Values(DescriptionCase{"AlphaInChannel3", 3,
                                      "quiltShade :: meshType: quad dataType: uint8 numChannels: 4 "
                                      "alphaChannel: 3 numFaces: 1200\n"},
                      DescriptionCase{"NoAlpha", -1,
                                      "quiltShade :: meshType: quad dataType: uint8 numChannels: 4 "
                                      "alphaChannel: (none) numFaces: 1200\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstanceInit, TwoInstancesOnOneFileShareTheOpenFileAndEachHoldACopy) {
  const std::string path = texture("shared.ptx");
  shader->initShader();
  ShaderInstance& first = instanceFor({path});
  ShaderInstance& second = instanceFor({path});

  EXPECT_EQ(shader->initInstance(first), miTRUE);
  EXPECT_EQ(shader->initInstance(second), miTRUE);

  // Two descriptors would mean that each init had opened the file for itself.
  EXPECT_EQ(openDescriptors(path), 1);
  // Separate copies let either instance exit without freeing the path the other still uses.
  ASSERT_NE(first.userPointer(), second.userPointer());
  EXPECT_STREQ(storedPath(first), path.c_str());
  EXPECT_STREQ(storedPath(second), path.c_str());
  EXPECT_EQ(renderer->outstandingAllocations().size(), 2u);

  shader->exitInstance(first);
  shader->exitInstance(second);
  shader->exitShader();
}

// The name is full of printf conversions. Used as a format string, the path would make the log
// call read arguments nobody passed, and its %% would shrink to a single %.
TEST_F(InstanceInit, PercentInPathPrintsLiterally) {
  const std::string path = texture("100%d%s%n%%.ptx");
  shader->initShader();
  ShaderInstance& instance = instanceFor({path});

  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  const auto info = messages(Channel::info);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info[0], "quiltShade :: Opening " + path + " \n");
  shader->exitInstance(instance);
}

TEST_F(InstanceInit, OpeningLineOfALongPathIsCutAt1023Characters) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' narrow-character file functions, which the Ptex library's char* "
                  "paths reach, take paths of at most 260 characters";
#endif
  std::string folder = scratch->path();
  // Each pass adds 201 characters: a scratch path of 40 reaches 1246 after six. The names stay at
  // 200 because file systems commonly allow no more than 255 for one, and the folders are made one
  // by one because create_directory creates only the last level.
  while (folder.size() < 1100) {
    folder += "/" + std::string(200, 'd');
    std::filesystem::create_directory(folder);
  }
  const std::string path = folder + "/long.ptx";
  writeTexture(path, TextureLayout{});
  shader->initShader();
  ShaderInstance& instance = instanceFor({path});

  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  const auto info = messages(Channel::info);
  ASSERT_FALSE(info.empty());
  const std::string full = "quiltShade :: Opening " + path + " \n";
  // The text before the path has 22 characters, so 1001 characters of the path remain. As the
  // folder alone has at least 1100, the cut falls inside the path and the closing newline is lost
  // with the rest.
  EXPECT_EQ(info[0], full.substr(0, 1023));
  // The copy is not cut: samples need the whole path.
  EXPECT_STREQ(storedPath(instance), path.c_str());
  shader->exitInstance(instance);
}

TEST_F(InstanceInit, PtexFileSuppliedByAnotherShaderIsTheOneOpened) {
  const std::string stored = texture("stored.ptx");
  const std::string supplied = texture("supplied.ptx");
  shader->initShader();
  ParameterBlock block = blockFor({stored});
  // The block now has both a stored value and a supplied one. The init has to use the supplied
  // one, both for the copy it keeps and for the file it opens.
  block.supply("ptexFile", ParameterValue::string(supplied));
  ShaderInstance& instance = renderer->createInstance(block);

  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  EXPECT_STREQ(storedPath(instance), supplied.c_str());
  // Zero shows that the stored file was not even opened in passing.
  EXPECT_EQ(openDescriptors(stored), 0);
  EXPECT_EQ(openDescriptors(supplied), 1);
  shader->exitInstance(instance);
}

TEST_F(InstanceInit, CorruptFileIsFatal) {
  const std::string path = scratchPath("corrupt.ptx");
  writeCorruptFile(path);
  shader->initShader();
  ShaderInstance& instance = instanceFor({path});

  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  const auto fatal = messages(Channel::fatal);
  ASSERT_EQ(fatal.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the prefix.
  EXPECT_EQ(fatal[0].rfind("PTEX ERROR: ", 0), 0u) << fatal[0];
  // Longer than prefix and newline together means the library gave some text; its wording is left
  // open.
  EXPECT_GT(fatal[0].size(), std::strlen("PTEX ERROR: \n")) << "the library's text is missing";
  shader->exitInstance(instance);
}

}  // namespace
}  // namespace quilt::test
