// Render threads shading several shader instances on several files at once,
// through the renderer stand-in and the real libquiltShade.so, while a scene
// thread starts and ends other instances: every exit purges the whole cache
// under the samples' feet. The sample count is bounded. Every sample must
// shade, with the colour a single-threaded evaluation gives, and at the end
// the renderer holds no memory of the shader's and saw no fault.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoadTextures.h"
#include "quilt/EvaluateSample.h"
#include "quilt/renderer/RendererStandIn.h"

namespace quilt::shade {
namespace {

using quilt::renderer::Channel;
using quilt::renderer::ParameterBlock;
using quilt::renderer::ParameterValue;
using quilt::renderer::Renderer;
using quilt::renderer::ShaderDeclaration;
using quilt::renderer::ShaderInstance;
using quilt::renderer::ShaderLibrary;
using quilt::renderer::TexCoord;

constexpr int kFiles = 6;
constexpr int kFaces = 8;
constexpr int kInstances = 12;
constexpr size_t kSamplesPerInstance = 2048;
constexpr int kDriverThreads = 6;       // each drives its own shadeSamples calls...
constexpr unsigned kRenderThreads = 2;  // ...on this many render threads
constexpr int kBatchesPerThread = 24;
// Drivers go on past their 24 batches until enough exits have happened, but this cap of 96 ends
// the test even if the scene thread hardly gets to run.
constexpr int kMaxBatchesPerThread = 4 * kBatchesPerThread;
constexpr int kMinExits = 20;  // scene cycles that must fall among the samples

struct Settings {
  std::string path;
  int filterType;
  float width;
  float blur;
  bool lerp;
};

// The lists have different lengths, so instances on the same file still differ in their settings.
// Instance 7 gets file 1, filter type 7, width 0.5, no blur and lerp on; instance 1, on the same
// file, gets type 1 and width 0.05.
Settings settingsFor(int instance, const std::vector<std::string>& files) {
  static const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 12};
  static const float widths[] = {0.0f, 0.05f, 0.2f, 0.5f};
  return {files[size_t(instance % kFiles)], types[instance % 9], widths[instance % 4],
          instance % 3 == 0 ? 0.1f : 0.0f, instance % 2 == 1};
}

ParameterBlock blockFor(const ShaderDeclaration& declaration, const Settings& s) {
  ParameterBlock block(declaration);
  block.set("ptexFile", ParameterValue::string(s.path))
      .set("filterType", ParameterValue::integer(s.filterType))
      .set("filterWidth", ParameterValue::scalar(s.width))
      .set("filterBlur", ParameterValue::scalar(s.blur))
      .set("lerp", ParameterValue::boolean(s.lerp ? miTRUE : miFALSE));
  return block;
}

// What evaluateSample gives single-threaded, with a cache of its own.
std::vector<miColor> referenceColours(const Settings& s, const std::vector<TexCoord>& samples) {
  PtexCache* cache = PtexCache::create(100, 104857600);
  std::vector<miColor> colours;
  for (const TexCoord& sample : samples) {
    float c[4] = {0, 0, 0, 0};
    Ptex::String error;
    const SampleOutcome outcome = evaluateSample(cache, s.path.c_str(), sample.u, sample.v,
                                                 s.filterType, s.width, s.blur, s.lerp, c, error);
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. A failed
    // sample still adds its colour, which keeps colours and samples at matching indexes.
    EXPECT_EQ(outcome, SampleOutcome::colourWritten) << s.path << ": " << error.c_str();
    colours.push_back(miColor{c[0], c[1], c[2], c[3]});
  }
  cache->release();
  return colours;
}

// Compares bits, not values: no tolerance for rounding, and 0.0 differs from -0.0.
bool sameColour(const miColor& a, const miColor& b) { return memcmp(&a, &b, sizeof(miColor)) == 0; }

struct Instance {
  ShaderInstance* instance;
  std::vector<TexCoord> samples;
  std::vector<miColor> expected;
};

class ShaderInstancesUnderLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = std::make_unique<Renderer>();
    declaration = ShaderDeclaration::load(QUILT_SOURCE_DIR "/shader/quiltShade.mi");
    shader = &renderer->loadShaderLibrary(QUILT_SHADE_LIBRARY, "quiltShade");
    for (int f = 0; f < kFiles; f++) {
      files.push_back(scratch.file("load" + std::to_string(f) + ".ptx"));
      std::string error;
      ASSERT_TRUE(writeLoadTexture(files.back(), LoadTexture{f, kFaces, 5}, error)) << error;
    }
  }

  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the library may not be loaded yet. It is
    // unloaded through the renderer and therefore has to go first.
    if (shader) renderer->unloadShaderLibrary(*shader);
    renderer.reset();
  }

  ScratchFolder scratch;
  std::unique_ptr<Renderer> renderer;
  ShaderDeclaration declaration;
  ShaderLibrary* shader = nullptr;
  std::vector<std::string> files;
};

// Everything the threads share is built before they start: the instances, their samples and the
// reference colours. Six drivers then shade the long-lived instances while one scene thread cycles
// the others, and the counters are judged only after all of them have joined.
TEST_F(ShaderInstancesUnderLoad, InstancesOnSeveralFilesShadeWhileOtherInstancesComeAndGo) {
  std::vector<Instance> rendering;
  for (int i = 0; i < kInstances; i++) {
    const Settings s = settingsFor(i, files);
    Instance in{&renderer->createInstance(blockFor(declaration, s)), {}, {}};
    // Each instance has its own seed, so instances 0 and 6, both on file 0, are sampled at
    // different positions.
    for (const SampleUV& uv : loadSamples(kFaces, kSamplesPerInstance, 1000u + uint32_t(i)))
      in.samples.push_back({uv.u, uv.v});
    in.expected = referenceColours(s, in.samples);
    rendering.push_back(std::move(in));
  }
  // Other objects' instances, started and ended by the scene thread; one names
  // a file that does not exist.
  std::vector<ShaderInstance*> coming;
  // One for each file the drivers are shading, so the scene thread's inits and exits touch files
  // that are in use.
  for (int f = 0; f < kFiles; f++)
    coming.push_back(
        &renderer->createInstance(blockFor(declaration, {files[size_t(f)], 1, 0.1f, 0, false})));
  ShaderInstance& missing = renderer->createInstance(
      blockFor(declaration, {scratch.file("missing.ptx"), 1, 0, 0, false}));

  shader->initShader();
  // The shader-level init comes before the instance inits, and all of these finish before a thread
  // starts, so no driver meets an instance that is not ready.
  for (Instance& in : rendering) ASSERT_EQ(shader->initInstance(*in.instance), miTRUE);

  std::atomic<bool> renderingDone{false};
  std::atomic<int> exits{0}, missingInits{0}, failedComingInits{0};
  std::thread scene([&] {
    for (size_t i = 0; !renderingDone.load(); i++) {
      ShaderInstance& other = *coming[i % coming.size()];
      miColor colour;
      // A failed init skips the shade and counts once. The exit below runs either way, because an
      // init that fails on its file still leaves a path copy to free.
      if (!shader->initInstance(other) || !shader->shade(other, 0.5f, 0.5f, colour))
        ++failedComingInits;
      shader->exitInstance(other);
      if (i % 4 == 0) {
        // This init is expected to fail; the count is compared with the number of fatal messages
        // at the end. Its exit is not added to exits, so that counter understates the exits made.
        if (!shader->initInstance(missing)) ++missingInits;
        shader->exitInstance(missing);
      }
      ++exits;
    }
  });

  std::atomic<int64_t> shaded{0}, failed{0}, wrongColours{0};
  std::mutex firstWrongMutex;
  std::string firstWrong;
  std::vector<std::thread> drivers;
  for (int t = 0; t < kDriverThreads; t++) {
    drivers.emplace_back([&, t] {
      std::vector<miColor> colours(kSamplesPerInstance);
      // The first 24 batches run regardless of the scene thread. From then on a driver continues
      // only while fewer than 20 exits have been counted, and stops after batch 96 at the latest.
      for (int b = 0;
           b < kMaxBatchesPerThread && (b < kBatchesPerThread || exits.load() < kMinExits); b++) {
        // 5 and 12 share no factor, so twelve batches take a driver through all twelve instances.
        // Driver 0 goes 0, 5, 10, 3 and so on; driver 1 goes 1, 6, 11, 4.
        const int index = (t + 5 * b) % kInstances;
        Instance& in = rendering[size_t(index)];
        const auto result =
            renderer->shadeSamples(*shader, *in.instance, in.samples.data(), colours.data(),
                                   in.samples.size(), kRenderThreads);
        shaded += int64_t(result.shaded);
        failed += int64_t(result.failed);
        for (size_t i = 0; i < colours.size(); i++) {
          if (sameColour(colours[i], in.expected[i])) continue;
          // Only the thread whose increment finds zero writes the text, so a later mismatch cannot
          // replace it.
          if (wrongColours++ == 0) {
            std::lock_guard<std::mutex> lock(firstWrongMutex);
            firstWrong = "instance " + std::to_string(index) + " sample " + std::to_string(i);
          }
        }
      }
    });
  }
  // The drivers are joined before the flag is set, so the scene thread keeps cycling for as long
  // as anything is being shaded. It then completes its current cycle, which leaves none of its
  // instances initialised.
  for (std::thread& d : drivers) d.join();
  renderingDone = true;
  scene.join();

  EXPECT_EQ(failed.load(), 0) << "of " << shaded.load() + failed.load() << " samples";
  EXPECT_EQ(wrongColours.load(), 0) << "first: " << firstWrong;
  // At least 6 x 24 x 2048 = 294912 samples. There can be more, since drivers add batches while
  // exits are lacking.
  EXPECT_GE(shaded.load(),
            int64_t(kDriverThreads) * kBatchesPerThread * int64_t(kSamplesPerInstance));
  EXPECT_GE(exits.load(), kMinExits) << "too few purges fell among the samples";
  EXPECT_EQ(failedComingInits.load(), 0);
  // Only the missing file's inits fail, each with its fatal message.
  EXPECT_GT(missingInits.load(), 0);
  // One fatal message for each failed init of the missing file: a surplus would mean that another
  // instance or a sample had reported one.
  EXPECT_EQ(renderer->messages(Channel::fatal).size(), size_t(missingInits.load()));
  EXPECT_TRUE(renderer->messages(Channel::error).empty());
  printf(
      "%lld samples shaded on %d x %u threads over %d instances of %d files; %d instance exits "
      "among them\n",
      (long long)shaded.load(), kDriverThreads, kRenderThreads, kInstances, kFiles, exits.load());

  // The rendering instances still hold their memory here, so they have to exit, and the shader
  // after them, before the leak report can be empty.
  for (Instance& in : rendering) shader->exitInstance(*in.instance);
  shader->exitShader();
  EXPECT_EQ(renderer->leakReport(), "");
  EXPECT_EQ(renderer->pinnedTags(), 0);
  for (const auto& fault : renderer->faults()) ADD_FAILURE() << "renderer fault: " << fault.text;
}

}  // namespace
}  // namespace quilt::shade
