// The by-name binding of renderer functions through miSetModuleHandle.
#include <cstdint>
#include <cstdio>

#include "ShaderEntryFixture.h"

namespace quilt::test {
namespace {

using RendererBinding = ShaderEntryTest;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The system's code for a name its loader did not find: GetLastError's
// ERROR_PROC_NOT_FOUND on Windows; dlsym reports failures as text only.
#ifdef _WIN32
constexpr int kNameNotFound = 127;
#else
constexpr int kNameNotFound = 0;
#endif

// Builds the exact line a failed lookup prints to stderr, so the tests can compare whole captures.
// The handle is cut to its low 32 bits and padded to eight hex digits: a null handle gives
// "(handle: 00000000 error: 0)" where kNameNotFound is 0.
std::string lookupFailure(const char* name, const void* handle) {
  char text[256];
  std::snprintf(text, sizeof text, "dlsym failed on \"%s\" (handle: %08x error: %d)\n", name,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)), kNameNotFound);
  return text;
}

TEST_F(RendererBinding, MissingFunctionIsReportedEveryCallAndNotCalled) {
  // The first field says whether a module handle is set at all, the second names the one function
  // whose lookup is to fail.
  const Binding withoutInfo{true, "mi_info"};
  loadShader(withoutInfo);
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("bound.ptx")});

  CaptureStderr();
  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  // The message contains the handle, so it is asked of the renderer for this same binding.
  const std::string failure = lookupFailure("mi_info", renderer->moduleHandle(withoutInfo));
  // Two info lines, two lookups: a failure is not remembered.
  EXPECT_EQ(GetCapturedStderr(), failure + failure);
  EXPECT_TRUE(renderer->messages().empty());

  shader->exitInstance(instance);
}

// The first init has found mi_info, as its two info lines prove. If the library kept that pointer
// past the new handle, the second init would still deliver its lines and print nothing to stderr.
TEST_F(RendererBinding, NewModuleHandleForgetsEveryFunctionFound) {
  shader->initShader();
  ShaderInstance& first = instanceFor({texture("first.ptx")});
  ASSERT_EQ(shader->initInstance(first), miTRUE);
  ASSERT_EQ(messages(Channel::info).size(), 2u);

  const Binding withoutInfo{true, "mi_info"};
  shader->bind(withoutInfo);
  // Drops the two info lines of the first init, which would otherwise fail the check for an empty
  // channel below.
  renderer->clearMessages();
  ShaderInstance& second = instanceFor({texture("second.ptx")});
  CaptureStderr();
  EXPECT_EQ(shader->initInstance(second), miTRUE);
  const std::string failure = lookupFailure("mi_info", renderer->moduleHandle(withoutInfo));
  EXPECT_EQ(GetCapturedStderr(), failure + failure);
  EXPECT_TRUE(messages(Channel::info).empty());

  shader->exitInstance(first);
  shader->exitInstance(second);
}

#ifndef _WIN32
// dlsym without a handle searches the process's global scope, where the
// renderer module (loaded with local scope) is not.
TEST_F(RendererBinding, WithoutModuleHandleEveryLookupSaysSoAndFails) {
  loadShader(Binding{false, ""});
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("unbound.ptx")});

  CaptureStderr();
  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  const std::string noHandle = "DYNLOAD: dl_handle null\n";
  // The init fails at mi_db_access, then tries to report that through mi_fatal, whose lookup fails
  // as well. That makes four lines in this order, and no message reaches the renderer.
  EXPECT_EQ(GetCapturedStderr(), noHandle + lookupFailure("mi_db_access", nullptr) + noHandle +
                                     lookupFailure("mi_fatal", nullptr));
  EXPECT_TRUE(renderer->messages().empty());
  EXPECT_EQ(instance.userPointer(), nullptr);

  // Bound at last, the same instance inits.
  shader->bind(Binding{});
  // This works because the failed attempt stored no user pointer and its failed lookups were not
  // remembered.
  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  shader->exitInstance(instance);
}
#else
// GetProcAddress without a handle searches the program, which here is the
// renderer: each function's first lookup says there is no handle, and finds it.
TEST_F(RendererBinding, WithoutModuleHandleEveryLookupSaysSoAndFindsTheProgramsFunctions) {
  loadShader(Binding{false, ""});
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("unbound.ptx")});

  CaptureStderr();
  EXPECT_EQ(shader->initInstance(instance), miTRUE);
  const std::string printed = GetCapturedStderr();
  const std::string noHandle = "DYNLOAD: dl_handle null\n";
  ASSERT_FALSE(printed.empty());
  // How many functions are looked up is left open: the text must be whole repeats of the
  // 24-character line, and any other text or a shorter tail fails the compare. An empty capture
  // would skip the loop, hence the check before it.
  for (size_t at = 0; at < printed.size(); at += noHandle.size())
    ASSERT_EQ(printed.substr(at, noHandle.size()), noHandle) << printed;
  EXPECT_EQ(messages(Channel::info).size(), 2u);

  // Found once, a function is called without another lookup.
  ShaderInstance& second = instanceFor({texture("second.ptx")});
  CaptureStderr();
  EXPECT_EQ(shader->initInstance(second), miTRUE);
  EXPECT_EQ(GetCapturedStderr(), "");
  shader->exitInstance(instance);
  shader->exitInstance(second);
}
#endif

// The block stores a width of 0.05 while a shader supplies 0.6. With mi_phen_eval out of reach the
// sample still succeeds, using the stored 0.05. One parameter is supplied, so one failed lookup is
// printed.
TEST_F(RendererBinding, WithoutPhenEvalTheBlockValueIsRead) {
  const Binding withoutPhenEval{true, "mi_phen_eval"};
  loadShader(withoutPhenEval);
  const ShadeSettings stored{texture("phen.ptx"), 2, 0.05f, 0.0f, miFALSE};
  ParameterBlock block = blockFor(stored);
  block.supply("filterWidth", ParameterValue::scalar(0.6f));
  shader->initShader();
  ShaderInstance& instance = renderer->createInstance(block);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);

  CaptureStderr();
  miColor colour;
  EXPECT_EQ(shader->shade(instance, 4.3f, 0.4f, colour), miTRUE);
  EXPECT_EQ(GetCapturedStderr(),
            lookupFailure("mi_phen_eval", renderer->moduleHandle(withoutPhenEval)));
  EXPECT_TRUE(sameColour(colour, referenceColour(stored, 4.3f, 0.4f)));
  shader->exitInstance(instance);
}

// An allocator that cannot be found ends like one that has no memory: a fatal message and no user
// pointer. TearDown then checks that the failed init left no tag pinned.
TEST_F(RendererBinding, WithoutAllocatorTheInstanceInitFails) {
  const Binding withoutAllocator{true, "mi_mem_int_allocate"};
  loadShader(withoutAllocator);
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("memory.ptx")});

  CaptureStderr();
  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  EXPECT_EQ(GetCapturedStderr(),
            lookupFailure("mi_mem_int_allocate", renderer->moduleHandle(withoutAllocator)));
  EXPECT_EQ(messages(Channel::fatal),
            std::vector<std::string>{
                "Could not allocate the path copy in shader init function quiltShade_init"});
  EXPECT_EQ(instance.userPointer(), nullptr);
  shader->exitInstance(instance);
}

// Init, sample and exit each look mi_query up once and fail, which gives the three lines. The exit
// still returns miTRUE, as it has nothing to free.
TEST_F(RendererBinding, WithoutUserPointerQueryNothingIsStoredOrShaded) {
  const Binding withoutQuery{true, "mi_query"};
  loadShader(withoutQuery);
  shader->initShader();
  ShaderInstance& instance = instanceFor({texture("query.ptx")});

  CaptureStderr();
  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  miColor colour;
  EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miFALSE);
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
  const std::string failure = lookupFailure("mi_query", renderer->moduleHandle(withoutQuery));
  EXPECT_EQ(GetCapturedStderr(), failure + failure + failure);
  EXPECT_EQ(instance.userPointer(), nullptr);
}

}  // namespace
}  // namespace quilt::test
