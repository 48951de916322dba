// The stand-in's own bookkeeping, which every shader test relies on to catch
// leaks, double releases and misuse of tags.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "quilt/renderer/RendererStandIn.h"

namespace quilt::testing {
namespace {

using namespace quilt::renderer;

// EXPECT is used because ASSERT needs a function returning void. A missing name therefore records
// a failure and still returns a null pointer, which the caller must not call.
template <class Function>
Function lookUp(void* module, const char* name) {
  auto* address = dlsym(module, name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<Function>(address);
}

// The renderer functions as a shader library reaches them: through the module.
struct ModuleFunctions {
  // Taking each pointer type from the header's declaration with decltype keeps the signatures in
  // step with it, as dlsym itself checks no types.
  explicit ModuleFunctions(void* module);
  decltype(&::mi_mem_int_allocate) allocate;
  decltype(&::mi_mem_int_release) release;
  decltype(&::mi_db_access) access;
  decltype(&::mi_db_unpin) unpin;
  decltype(&::mi_info) info;
};

ModuleFunctions::ModuleFunctions(void* module)
    : allocate(lookUp<decltype(allocate)>(module, "mi_mem_int_allocate")),
      release(lookUp<decltype(release)>(module, "mi_mem_int_release")),
      access(lookUp<decltype(access)>(module, "mi_db_access")),
      unpin(lookUp<decltype(unpin)>(module, "mi_db_unpin")),
      info(lookUp<decltype(info)>(module, "mi_info")) {}

// The file and line arguments are made up, so the expected texts stay fixed when this test is
// edited.
TEST(RendererStandIn, ReportsLeaksAndDoubleReleasesByFileAndLine) {
  Renderer renderer;
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  void* kept = mi.allocate("shader/kept.cpp", 12, 40);
  void* freed = mi.allocate("shader/freed.cpp", 20, 8);
  mi.release("shader/freed.cpp", 30, freed);
  mi.release("shader/freed.cpp", 31, freed);
  // The address of a stack variable is one that no allocation returned, which gives the second
  // kind of fault.
  int local = 0;
  mi.release("shader/other.cpp", 7, &local);

  // Only the 40-byte block is still held; neither faulty release may add to the leak report or
  // remove from it.
  EXPECT_EQ(renderer.leakReport(), "40 bytes allocated at shader/kept.cpp:12 not released\n");
  const auto faults = renderer.faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_EQ(faults[0].text,
            "double release at shader/freed.cpp:31 of a block already released at "
            "shader/freed.cpp:30");
  EXPECT_EQ(faults[1].text,
            "release at shader/other.cpp:7 of a block the renderer did not hand out");
  // The correct release empties the report, which shows that it follows live blocks and is not a
  // log.
  mi.release("shader/kept.cpp", 50, kept);
  EXPECT_EQ(renderer.leakReport(), "");
}

TEST(RendererStandIn, TagsPinOnAccessAndReportMisuse) {
  Renderer renderer;
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  // The first string added gets tag 1, the number expected in the last fault text below.
  const miTag tag = renderer.addString("a/b.ptx");
  EXPECT_STREQ(static_cast<const char*>(mi.access(tag)), "a/b.ptx");
  EXPECT_EQ(renderer.pinnedTags(), 1);
  mi.unpin(tag);
  EXPECT_EQ(renderer.pinnedTags(), 0);

  // Accessing the null tag returns null and records a fault, so the renderer goes on and the next
  // misuse is recorded after it.
  EXPECT_EQ(mi.access(miNULLTAG), nullptr);
  // The tag's single pin was already given back above, so this unpin has no access to match.
  mi.unpin(tag);
  ASSERT_EQ(renderer.faults().size(), 2u);
  EXPECT_EQ(renderer.faults()[0].text, "mi_db_access of tag 0, which names nothing");
  EXPECT_EQ(renderer.faults()[1].text, "mi_db_unpin of tag 1, which is not pinned");
}

TEST(RendererStandIn, MessagesAreFormattedByTheRenderer) {
  Renderer renderer;
  ModuleFunctions mi(renderer.moduleHandle(Binding{}));
  // The arguments pass through C varargs, so their types must fit the format: a C string for %s
  // and an int for %i.
  mi.info("%s has %i faces", "cube", 6);
  ASSERT_EQ(renderer.messages().size(), 1u);
  EXPECT_EQ(renderer.messages()[0].channel, Channel::info);
  EXPECT_EQ(renderer.messages()[0].text, "cube has 6 faces");
}

TEST(RendererStandIn, OnlyOneRendererAtATime) {
  Renderer renderer;
  // The first renderer has to be alive at this point, since its existence is what makes the second
  // constructor throw.
  EXPECT_THROW(Renderer second, std::logic_error);
}

// Tries every pair of names, so leaving out one function is shown not to hide another.
TEST(RendererStandIn, ModuleWithoutAFunctionLacksOnlyThatOne) {
  Renderer renderer;
  for (const std::string& missing : rendererFunctionNames()) {
    void* module = renderer.moduleHandle(Binding{true, missing});
    for (const std::string& name : rendererFunctionNames()) {
      // Comparing two booleans checks both directions: the missing name must give null, and every
      // other name must not.
      EXPECT_EQ(dlsym(module, name.c_str()) == nullptr, name == missing)
          << name << " in the module without " << missing;
    }
  }
  // An unknown name is refused, so a mistyped one cannot pass for a module that lacks a function.
  EXPECT_THROW(renderer.moduleHandle(Binding{true, "mi_trace_eye"}), std::invalid_argument);
}

struct BadDeclaration {
  const char* name;
  const char* text;
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the bytes of the struct.
void PrintTo(const BadDeclaration& declaration, std::ostream* out) { *out << declaration.name; }

class DeclarationErrors : public ::testing::TestWithParam<BadDeclaration> {};

// A parse that succeeds reaches ADD_FAILURE; one that throws must match the whole message, line
// number included.
TEST_P(DeclarationErrors, NameTheLine) {
  try {
    ShaderDeclaration::parse(GetParam().text);
    ADD_FAILURE() << "parsed: " << GetParam().text;
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShaderDeclaration, DeclarationErrors,
    ::testing::Values(
        BadDeclaration{"Empty", "", "declaration line 1: no 'declare shader' found"},
        BadDeclaration{"UnknownType",
                       "declare shader color \"s\" (\n  vector \"v\"\n) end declare",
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
                       "declaration line 1: unterminated quoted name"}),
    [](const auto& info) { return std::string(info.param.name); });

// Separates set, which leaves recordFlag at 0 even when it succeeds, from supply, which turns it
// to 1.
TEST(ParameterBlock, RefusesUnknownNamesAndOtherTypes) {
  ParameterBlock block(ShaderDeclaration::parse(
      "declare shader color \"s\" (integer \"count\", string \"file\") end declare"));
  // "size" is not declared at all, while "count" below is declared but as an integer, so a scalar
  // is refused; both give the same exception type.
  EXPECT_THROW(block.set("size", ParameterValue::integer(1)), std::invalid_argument);
  EXPECT_THROW(block.set("count", ParameterValue::scalar(1.0f)), std::invalid_argument);
  EXPECT_NO_THROW(block.set("file", ParameterValue::tag(0)));
  EXPECT_EQ(block.recordFlag(), 0);
  block.supply("count", ParameterValue::integer(3));
  EXPECT_EQ(block.recordFlag(), 1);
}

}  // namespace
}  // namespace quilt::testing
