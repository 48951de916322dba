// The stand-in's own bookkeeping, which every shader test relies on to catch
// leaks, double releases and misuse of tags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "quilt/platform/SharedLibrary.h"
#include "quilt/renderer/RendererStandIn.h"

namespace quilt::test {
namespace {

using namespace quilt::renderer;

template <class Function>
Function lookUp(void* module, const char* name) {
  auto* address = platform::findName(module, name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function>(address);
}

// The renderer functions as a shader library reaches them: through the module.
struct ModuleFunctions {
  explicit ModuleFunctions(void* module);
  // Each pointer type is taken from the function's own declaration, so a changed signature carries
  // over. decltype does not evaluate its operand, so these lines do not themselves refer to the
  // functions at link time.
  decltype(&::mi_mem_int_allocate) allocate;
  decltype(&::mi_mem_int_release) release;
  decltype(&::mi_db_access) access;
  decltype(&::mi_db_unpin) unpin;
  decltype(&::mi_info) info;
};

// Inside decltype the plain names are the members, so each lookup is cast to the type of the field
// it fills.
ModuleFunctions::ModuleFunctions(void* module)
    : allocate(lookUp<decltype(allocate)>(module, "mi_mem_int_allocate")),
      release(lookUp<decltype(release)>(module, "mi_mem_int_release")),
      access(lookUp<decltype(access)>(module, "mi_db_access")),
      unpin(lookUp<decltype(unpin)>(module, "mi_db_unpin")),
      info(lookUp<decltype(info)>(module, "mi_info")) {}

TEST(RendererStandIn, ReportsLeaksAndDoubleReleasesByFileAndLine) {
  Renderer renderer;
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  // The file and line passed here are what the reports quote later; the last argument is the size
  // in bytes.
  void* kept = mi.allocate("shader/kept.cpp", 12, 40);
  void* freed = mi.allocate("shader/freed.cpp", 20, 8);
  mi.release("shader/freed.cpp", 30, freed);
  mi.release("shader/freed.cpp", 31, freed);
  int local = 0;
  // The address of a local variable stands for any pointer that allocate never returned.
  mi.release("shader/other.cpp", 7, &local);
  EXPECT_EQ(mi.allocate("shader/negative.cpp", 3, -1), nullptr);  // sizes are ints

  // Only the block still held is listed; the 8 bytes released twice are no leak.
  EXPECT_EQ(renderer.leakReport(), "40 bytes allocated at shader/kept.cpp:12 not released\n");
  // The faults come in the order of the calls, and the refused negative size is the third.
  const auto faults = renderer.faults();
  ASSERT_EQ(faults.size(), 3u);
  EXPECT_EQ(faults[0].text,
            "double release at shader/freed.cpp:31 of a block already released at "
            "shader/freed.cpp:30");
  EXPECT_EQ(faults[1].text,
            "release at shader/other.cpp:7 of a block the renderer did not hand out");
  EXPECT_EQ(faults[2].text, "mi_mem_int_allocate of a negative size");
  // The leak report follows the current state: releasing the last block empties it.
  mi.release("shader/kept.cpp", 50, kept);
  EXPECT_EQ(renderer.leakReport(), "");
}

TEST(RendererStandIn, TagsPinOnAccessAndReportMisuse) {
  Renderer renderer;
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  // The first string of a new renderer gets tag 1, the number quoted in the unpin fault below.
  const miTag tag = renderer.addString("a/b.ptx");
  EXPECT_STREQ(static_cast<const char*>(mi.access(tag)), "a/b.ptx");
  // One access leaves one pin, which one unpin takes away again.
  EXPECT_EQ(renderer.pinnedTags(), 1);
  mi.unpin(tag);
  EXPECT_EQ(renderer.pinnedTags(), 0);

  // A refused access returns null and records a fault, so the misuse shows even if the caller
  // ignores the result.
  EXPECT_EQ(mi.access(miNULLTAG), nullptr);
  // The tag is still valid, but its only pin is gone, so this unpin is one too many.
  mi.unpin(tag);
  ASSERT_EQ(renderer.faults().size(), 2u);
  EXPECT_EQ(renderer.faults()[0].text, "mi_db_access of tag 0, which names nothing");
  EXPECT_EQ(renderer.faults()[1].text, "mi_db_unpin of tag 1, which is not pinned");
}

TEST(RendererStandIn, MessagesAreFormattedByTheRenderer) {
  Renderer renderer;
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  // The format and its arguments go through the module's function; the stored text must be the
  // finished one.
  mi.info("%s has %i faces", "cube", 6);
  ASSERT_EQ(renderer.messages().size(), 1u);
  EXPECT_EQ(renderer.messages()[0].channel, Channel::info);
  EXPECT_EQ(renderer.messages()[0].text, "cube has 6 faces");
}

TEST(RendererStandIn, OnlyOneRendererAtATime) {
  Renderer renderer;
  // The first renderer is still in scope, so the second constructor must throw.
  EXPECT_THROW(Renderer second, std::logic_error);
}

#ifdef _WIN32
// On Windows the renderer is the program: the complete binding hands the
// shader the program's own module handle, and the program exports the
// renderer functions.
TEST(RendererStandIn, TheProgramIsTheRendererModule) {
  Renderer renderer;
  void* module = renderer.moduleHandle(Binding{});
  EXPECT_EQ(module, platform::programHandle());
  for (const std::string& name : rendererFunctionNames())
    EXPECT_NE(platform::findName(module, name.c_str()), nullptr) << name;
}
#endif

TEST(RendererStandIn, ModuleWithoutAFunctionLacksOnlyThatOne) {
  Renderer renderer;
  for (const std::string& missing : rendererFunctionNames()) {
    // Builds a module that lacks one function, for each function in turn. The inner loop then
    // expects a null lookup for that name and a found address for all the others.
    void* module = renderer.moduleHandle(Binding{true, missing});
    for (const std::string& name : rendererFunctionNames()) {
      EXPECT_EQ(platform::findName(module, name.c_str()) == nullptr, name == missing)
          << name << " in the module without " << missing;
    }
  }
  // A name the renderer does not provide is refused, so a misspelt one cannot pass for a module
  // with a function left out.
  EXPECT_THROW(renderer.moduleHandle(Binding{true, "mi_trace_eye"}), std::invalid_argument);
}

// One faulty declaration: name becomes part of the test's name, text goes to the parser, and error
// is the whole message expected, line number included.
struct BadDeclaration {
  const char* name;
  const char* text;
  const char* error;
};

// gtest finds this overload by argument lookup and prints the short name instead of the struct's
// bytes.
void PrintTo(const BadDeclaration& declaration, std::ostream* out) { *out << declaration.name; }

class DeclarationErrors : public ::testing::TestWithParam<BadDeclaration> {};

TEST_P(DeclarationErrors, NameTheLine) {
  try {
    ShaderDeclaration::parse(GetParam().text);
    // Reached only if parse accepted the text, which is a failure in itself.
    ADD_FAILURE() << "parsed: " << GetParam().text;
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShaderDeclaration, DeclarationErrors,
    ::testing::Values(
        BadDeclaration{"Empty", "", "declaration line 1: no 'declare shader' found"},
        BadDeclaration{"UnknownType", "declare shader color \"s\" (\n  vector \"v\"\n) end declare",
                       "declaration line 2: parameter type 'vector' is not one the stand-in "
                       "lays out"},
        BadDeclaration{"TwiceDeclared",
                       "declare shader color \"s\" (integer \"a\",\n integer \"a\") end declare",
                       "declaration line 2: parameter 'a' is declared twice"},
        BadDeclaration{"UnknownOption",
                       "declare shader color \"s\" (integer \"a\")\nversion 1\nsoon",
                       "declaration line 3: expected 'version', 'apply' or 'end declare', "
                       "found 'soon'"},
        BadDeclaration{"Unterminated", "declare shader color \"s",
                       "declaration line 1: unterminated quoted name"},
        BadDeclaration{"DefaultOfAnotherType",
                       "declare shader color \"s\" (\n  integer \"a\" default 0.5) end declare",
                       "declaration line 2: '0.5' is not a integer default for 'a'"},
        BadDeclaration{"BooleanDefault",
                       "declare shader color \"s\" (boolean \"b\" default maybe) end declare",
                       "declaration line 1: 'maybe' is not a boolean default for 'b'"},
        BadDeclaration{"NodeIdNotANumber",
                       "declare shader color \"s\" (integer \"a\")\n#: nodeid twelve\nend declare",
                       "declaration line 2: ' nodeid twelve' does not give a node id"},
        BadDeclaration{"NegativeNodeId",
                       "declare shader color \"s\" (integer \"a\")\n#: nodeid -4\nend declare",
                       "declaration line 2: ' nodeid -4' does not give a node id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderDeclaration, ReadsDefaultsAndTheNodeId) {
  // A line that starts with "#" is a comment, while "#:" starts a directive. Only nodeid is read
  // from those; other directives are passed over without an error.
  const ShaderDeclaration declaration = ShaderDeclaration::parse(
      "# a comment\n"
      "declare shader color \"s\" (\n"
      "  string \"file\" default \"a.ptx\", integer \"count\" default -3,\n"
      "  integer \"mask\" default 0x10, scalar \"size\" default 0.25,\n"
      "  boolean \"on\" default on, boolean \"off\" default off, integer \"plain\")\n"
      "  #: nodeid 0x7ffff\n"
      "  #: other directives are for other readers\n"
      "  version 2 end declare");
  ASSERT_TRUE(declaration.nodeId.has_value());
  EXPECT_EQ(*declaration.nodeId, 0x7ffffu);
  ASSERT_EQ(declaration.parameters.size(), 7u);
  EXPECT_EQ(declaration.parameters[0].defaultText, "a.ptx");
  // Defaults are kept as 32-bit words, so a negative integer is cast back before the comparison.
  EXPECT_EQ(static_cast<int32_t>(declaration.parameters[1].defaultWord), -3);
  EXPECT_EQ(declaration.parameters[2].defaultWord, 16u);
  float size = 0;
  // The word holds the float's bits, not a converted number, hence the copy instead of a cast.
  std::memcpy(&size, &declaration.parameters[3].defaultWord, sizeof size);
  EXPECT_EQ(size, 0.25f);
  EXPECT_EQ(declaration.parameters[4].defaultWord, 1u);
  // A default of off has the word 0, so only hasDefault tells it from a parameter without a
  // default, such as the next one.
  EXPECT_TRUE(declaration.parameters[5].hasDefault);
  EXPECT_EQ(declaration.parameters[5].defaultWord, 0u);
  EXPECT_FALSE(declaration.parameters[6].hasDefault);

  EXPECT_FALSE(
      ShaderDeclaration::parse("declare shader color \"s\" () end declare").nodeId.has_value());
}

// An instance that leaves a parameter unset has its default in the block.
TEST(ParameterBlock, UnsetParametersTakeTheirDefaults) {
  ParameterBlock block(
      ShaderDeclaration::parse("declare shader color \"s\" (string \"file\" default \"x.ptx\", "
                               "integer \"count\" default 7,\n"
                               "  scalar \"size\" default 0.5, boolean \"flag\" default on, "
                               "integer \"plain\") end declare"));
  // Replaces the default 7; the other four parameters stay unset.
  block.set("count", ParameterValue::integer(9));
  Renderer renderer;
  ShaderInstance& instance = renderer.createInstance(block);
  // The block has one 32-bit word per parameter here, in the order of the declaration.
  const auto* words = static_cast<const uint32_t*>(instance.parameters());
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  // A string parameter's word is a tag, so its text is reached through the database and the pin is
  // given back afterwards.
  EXPECT_STREQ(static_cast<const char*>(mi.access(words[0])), "x.ptx");
  mi.unpin(words[0]);
  EXPECT_EQ(words[1], 9u);
  float size = 0;
  std::memcpy(&size, &words[2], sizeof size);
  EXPECT_EQ(size, 0.5f);
  EXPECT_EQ(words[3], 1u);
  // Neither set nor given a default, so the word is zero.
  EXPECT_EQ(words[4], 0u);
}

TEST(ParameterBlock, RefusesUnknownNamesAndOtherTypes) {
  ParameterBlock block(ShaderDeclaration::parse(
      "declare shader color \"s\" (integer \"count\", string \"file\") end declare"));
  EXPECT_THROW(block.set("size", ParameterValue::integer(1)), std::invalid_argument);
  // Types must match exactly: a scalar is not converted to an integer, even when its value is
  // whole.
  EXPECT_THROW(block.set("count", ParameterValue::scalar(1.0f)), std::invalid_argument);
  // Strings are set as tags, and tag 0 is accepted here.
  EXPECT_NO_THROW(block.set("file", ParameterValue::tag(0)));
  // The successful set above leaves the record flag at 0; supply is the call that raises it to 1.
  EXPECT_EQ(block.recordFlag(), 0);
  block.supply("count", ParameterValue::integer(3));
  EXPECT_EQ(block.recordFlag(), 1);
}

}  // namespace
}  // namespace quilt::test
