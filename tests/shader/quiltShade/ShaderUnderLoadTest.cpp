// Render threads on every core while other instances come and go: their
// exits purge the cache under the samples' feet, and a corrupt file fails
// on its own. Meant to run under ThreadSanitizer too.
#include <atomic>
#include <thread>

#include "ShaderEntryFixture.h"

namespace quilt::test {
namespace {

using ShaderUnderLoad = ShaderEntryTest;

constexpr int kFaces = 8;
constexpr int kSamplesPerFace = 2000;
// Enough scene cycles that purges surely fell among the samples.
constexpr int kSceneCycles = 20;

TEST_F(ShaderUnderLoad, SamplesOnEveryCoreWithInstanceExitsInterleaved) {
  const ShadeSettings rendering{texture("rendering.ptx"), 2, 0.2f, 0.0f, miTRUE};
  const ShadeSettings coming{texture("coming.ptx"), 1, 0.0f, 0.0f, miFALSE};
  const std::string corrupt = scratchPath("corrupt.ptx");
  writeCorruptFile(corrupt);
  const auto samples = samplesOverFaces(kFaces, kSamplesPerFace);
  const auto expected = referenceColours(rendering, samples);

  shader->initShader();
  ShaderInstance& instance = instanceFor(rendering);
  ASSERT_EQ(shader->initInstance(instance), miTRUE);

  // The renderer's scene thread: instances of other objects start and end
  // while the render threads shade.
  std::atomic<bool> renderingDone{false};
  std::atomic<int> cycles{0};
  std::atomic<int> corruptInits{0};
  std::atomic<int> corruptInitsThatFailed{0};
  std::thread scene([&] {
    while (!renderingDone.load()) {
      ShaderInstance& other = instanceFor(coming);
      ShaderInstance& broken = instanceFor({corrupt});
      miColor colour;
      if (shader->initInstance(other) && shader->shade(other, 1.5f, 0.5f, colour)) ++cycles;
      ++corruptInits;
      if (!shader->initInstance(broken)) ++corruptInitsThatFailed;
      shader->exitInstance(broken);
      shader->exitInstance(other);
    }
  });

  std::vector<miColor> colours(samples.size());
  quilt::renderer::SampleLoopResult result;
  for (int pass = 0; pass < 4 || cycles.load() < kSceneCycles; ++pass) {
    result =
        renderer->shadeSamples(*shader, instance, samples.data(), colours.data(), samples.size());
    ASSERT_EQ(result.failed, 0u) << "pass " << pass;
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_TRUE(sameColour(colours[i], expected[i])) << "pass " << pass << ", sample " << i;
    }
  }
  renderingDone = true;
  scene.join();

  // Every init of the corrupt file failed with its fatal message, and only those.
  EXPECT_EQ(corruptInitsThatFailed.load(), corruptInits.load());
  const auto fatal = messages(Channel::fatal);
  EXPECT_EQ(fatal.size(), static_cast<size_t>(corruptInits.load()));
  for (const std::string& text : fatal) EXPECT_EQ(text.rfind("PTEX ERROR: ", 0), 0u) << text;
  EXPECT_TRUE(messages(Channel::error).empty());

  shader->exitInstance(instance);
  shader->exitShader();
}

}  // namespace
}  // namespace quilt::test
