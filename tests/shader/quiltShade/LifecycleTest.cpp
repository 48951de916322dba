// The cache's life across exits, renders and unloading.
#include <cstdlib>

#include "ShaderEntryFixture.h"

namespace quilt::test {
namespace {

using Lifecycle = ShaderEntryTest;

TEST_F(Lifecycle, InstanceExitPurgesTheCacheWhileAnotherInstanceRenders) {
  const ShadeSettings rendering{texture("rendering.ptx")};
  const ShadeSettings leaving{texture("leaving.ptx")};
  shader->initShader();
  ShaderInstance& stays = instanceFor(rendering);
  ShaderInstance& goes = instanceFor(leaving);
  ASSERT_EQ(shader->initInstance(stays), miTRUE);
  ASSERT_EQ(shader->initInstance(goes), miTRUE);
  miColor colour;
  ASSERT_EQ(shader->shade(stays, 2.5f, 0.5f, colour), miTRUE);

  EXPECT_EQ(shader->exitInstance(goes), miTRUE);
  EXPECT_EQ(openDescriptors(rendering.ptexFile), 0);
  EXPECT_EQ(openDescriptors(leaving.ptexFile), 0);

  // The next sample opens its file again and shades as before.
  ASSERT_EQ(shader->shade(stays, 2.5f, 0.5f, colour), miTRUE);
  EXPECT_EQ(openDescriptors(rendering.ptexFile), 1);
  EXPECT_TRUE(sameColour(colour, referenceColour(rendering, 2.5f, 0.5f)));

  shader->exitInstance(stays);
  shader->exitShader();
  EXPECT_TRUE(renderer->messages(Channel::error).empty());
}

TEST_F(Lifecycle, SecondShaderInitReplacesTheCacheAndReleasesTheOldOne) {
  const ShadeSettings settings{texture("render.ptx")};
  shader->initShader();
  ShaderInstance& instance = instanceFor(settings);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);
  ASSERT_EQ(openDescriptors(settings.ptexFile), 1);

  EXPECT_EQ(shader->initShader(), miTRUE);
  EXPECT_EQ(openDescriptors(settings.ptexFile), 0) << "the first render's cache is still there";

  miColor colour;
  ASSERT_EQ(shader->shade(instance, 1.25f, 0.75f, colour), miTRUE);
  EXPECT_TRUE(sameColour(colour, referenceColour(settings, 1.25f, 0.75f)));
  EXPECT_EQ(openDescriptors(settings.ptexFile), 1);

  shader->exitInstance(instance);
  shader->exitShader();
}

TEST_F(Lifecycle, ShaderExitPurgesAndARenderAfterItWorks) {
  const ShadeSettings settings{texture("render.ptx")};
  for (int render = 0; render < 2; ++render) {
    SCOPED_TRACE(render);
    shader->initShader();
    ShaderInstance& instance = instanceFor(settings);
    ASSERT_EQ(shader->initInstance(instance), miTRUE);
    miColor colour;
    EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miTRUE);
    shader->exitInstance(instance);
    EXPECT_EQ(shader->exitShader(), miTRUE);
    EXPECT_EQ(openDescriptors(settings.ptexFile), 0);
  }
}

TEST_F(Lifecycle, ExitsBeforeAnyInitDoNothingAndSucceed) {
  ShaderInstance& instance = instanceFor({texture("never.ptx")});
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
  EXPECT_EQ(shader->exitShader(), miTRUE);
  EXPECT_TRUE(renderer->messages().empty());
}

TEST_F(Lifecycle, InstanceInitBeforeShaderInitIsFatal) {
  ShaderInstance& instance = instanceFor({texture("early.ptx")});
  EXPECT_EQ(shader->initInstance(instance), miFALSE);
  EXPECT_EQ(messages(Channel::fatal),
            std::vector<std::string>{
                "PTEX ERROR: no texture cache: the shader-level init has not run\n"});
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
}

TEST_F(Lifecycle, SampleBeforeAnyInitLeavesTransparentBlack) {
  ShaderInstance& instance = instanceFor({texture("never.ptx")});
  miColor colour{0.3f, 0.3f, 0.3f, 0.3f};
  EXPECT_EQ(shader->shade(instance, 0.5f, 0.5f, colour), miFALSE);
  EXPECT_TRUE(sameColour(colour, miColor{0, 0, 0, 0}));
}

TEST_F(Lifecycle, UnloadingTheLibraryReleasesItsCache) {
  const ShadeSettings settings{texture("unload.ptx")};
  shader->initShader();
  ShaderInstance& instance = instanceFor(settings);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);
  ASSERT_EQ(openDescriptors(settings.ptexFile), 1);

  unloadShader();
  EXPECT_EQ(openDescriptors(settings.ptexFile), 0);

  // The path copy lives in renderer memory: a fresh load's exit frees it.
  loadShader();
  EXPECT_EQ(shader->exitInstance(instance), miTRUE);
}

// A renderer that ends the process (std::exit after a fatal error, an aborted
// render) without calling the exits: the library's cache is released by an
// exit handler while it still holds an open file, after the statics that
// were made later are gone. Run in a child process, so that the sanitizer
// builds see the whole teardown.
TEST_F(Lifecycle, ProcessEndingWithAFileOpenTearsDownCleanly) {
  const ShadeSettings settings{texture("open-at-exit.ptx")};
  EXPECT_EXIT(
      {
        shader->initShader();
        ShaderInstance& instance = instanceFor(settings);
        miColor colour;
        if (shader->initInstance(instance) != miTRUE) std::_Exit(3);
        if (shader->shade(instance, 0.5f, 0.5f, colour) != miTRUE) std::_Exit(4);
        if (openDescriptors(settings.ptexFile) != 1) std::_Exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace quilt::test
