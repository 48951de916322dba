/*
 * Carries a shader test from a fresh renderer to the final check of its books, and works out the
 * colours to compare with. Settings become a parameter block, and the block an instance that the
 * renderer holds. Reference colours bypass the shader library and call quilt::evaluateSample on a
 * cache of their own. Open files are counted from outside the cache, by asking the operating
 * system.
 */
#include "ShaderEntryFixture.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "quilt/EvaluateSample.h"

namespace quilt::test {

namespace fs = std::filesystem;

void PrintTo(const ShadeSettings& settings, std::ostream* out) {
  *out << "filter " << settings.filterType << " width " << settings.filterWidth << " blur "
       << settings.filterBlur << " lerp " << settings.lerp;
}

void ShaderEntryTest::SetUp() {
  renderer = std::make_unique<Renderer>();
  declaration = ShaderDeclaration::load(QUILT_SOURCE_DIR "/shader/quiltShade.mi");
  scratch = std::make_unique<ScratchFolder>("quilt-shader-");
  loadShader();
}

void ShaderEntryTest::TearDown() {
  // The library goes first, while the renderer it is bound to still exists, so that whatever it
  // gives back on unloading is counted by the checks below. The scratch folder goes last, as the
  // library's cache may hold files in it open.
  unloadShader();
  EXPECT_EQ(renderer->leakReport(), "");
  EXPECT_EQ(renderer->pinnedTags(), 0);
  for (const auto& fault : renderer->faults()) ADD_FAILURE() << "renderer fault: " << fault.text;
  renderer.reset();
  scratch.reset();
}

ShaderLibrary& ShaderEntryTest::loadShader(const Binding& binding) {
  // Unloads the library SetUp loaded, so references to it taken before this call are no longer
  // valid.
  unloadShader();
  shader = &renderer->loadShaderLibrary(QUILT_SHADE_LIBRARY, "quiltShade", binding);
  return *shader;
}

void ShaderEntryTest::unloadShader() {
  // Does nothing when no library is loaded, as on the first load in SetUp.
  if (shader) renderer->unloadShaderLibrary(*shader);
  shader = nullptr;
}

ParameterBlock ShaderEntryTest::blockFor(const ShadeSettings& settings) const {
  ParameterBlock block(declaration);
  if (!settings.ptexFile.empty()) block.set("ptexFile", ParameterValue::string(settings.ptexFile));
  block.set("filterType", ParameterValue::integer(settings.filterType))
      .set("filterWidth", ParameterValue::scalar(settings.filterWidth))
      .set("filterBlur", ParameterValue::scalar(settings.filterBlur))
      .set("lerp", ParameterValue::boolean(settings.lerp));
  return block;
}

ShaderInstance& ShaderEntryTest::instanceFor(const ShadeSettings& settings) {
  return renderer->createInstance(blockFor(settings));
}

std::string ShaderEntryTest::scratchPath(const std::string& name) const {
  return scratch->file(name);
}

std::string ShaderEntryTest::texture(const std::string& name, const TextureLayout& layout) {
  const std::string path = scratchPath(name);
  writeTexture(path, layout);
  return path;
}

std::vector<miColor> referenceColours(const ShadeSettings& settings,
                                      const std::vector<TexCoord>& samples) {
  // Room for 100 files and 100 * 1024 * 1024 bytes.
  PtexCache* cache = PtexCache::create(100, 104857600);
  std::vector<miColor> colours;
  for (const TexCoord& sample : samples) {
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Ptex::String error;
    const auto outcome = quilt::evaluateSample(
        cache, settings.ptexFile.c_str(), sample.u, sample.v, settings.filterType,
        settings.filterWidth, settings.filterBlur, settings.lerp != 0, colour, error);
    // A failed sample still adds its colour, so the results stay aligned with the samples.
    EXPECT_EQ(outcome, quilt::SampleOutcome::colourWritten)
        << settings.ptexFile << ": " << error.c_str();
    colours.push_back(miColor{colour[0], colour[1], colour[2], colour[3]});
  }
  // Closes the reference cache's files, which openDescriptors would otherwise count with the
  // shader's.
  cache->release();
  return colours;
}

miColor referenceColour(const ShadeSettings& settings, float u, float v) {
  return referenceColours(settings, {TexCoord{u, v}}).front();
}

int openDescriptors(const std::string& path) {
#ifdef _WIN32
  HANDLE alone = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone != INVALID_HANDLE_VALUE) {
    // Left open, this exclusive handle would make the next call report 1.
    CloseHandle(alone);
    return 0;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? 1 : 0;
#else
  std::error_code error;
  // The links under /proc/self/fd name resolved paths, so the wanted path is resolved too. A
  // missing file gives 0.
  const fs::path wanted = fs::canonical(path, error);
  if (error) return 0;
  int open = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    if (!linkError && target == wanted) ++open;
  }
  return open;
#endif
}

std::vector<TexCoord> samplesOverFaces(int faces, int perFace) {
  std::vector<TexCoord> samples;
  for (int face = 0; face < faces; ++face) {
    for (int i = 0; i < perFace; ++i) {
      // Both coordinates stay within 0.05 to 0.95, off the face edges. For face 2 and i = 4, s is
      // 0.65 and t is 0.5, so the sample is (2.65, 0.5).
      const float s = 0.05f + 0.9f * static_cast<float>(i % 7) / 6.0f;
      const float t = 0.05f + 0.9f * static_cast<float>((i * 3) % 5) / 4.0f;
      samples.push_back(TexCoord{static_cast<float>(face) + s, t});
    }
  }
  return samples;
}

::testing::AssertionResult sameColour(const miColor& actual, const miColor& expected) {
  // Exact on purpose, with no tolerance; a NaN channel never matches.
  if (actual.r == expected.r && actual.g == expected.g && actual.b == expected.b &&
      actual.a == expected.a) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << actual.r << ", " << actual.g << ", " << actual.b << ", " << actual.a
         << ") is not (" << expected.r << ", " << expected.g << ", " << expected.b << ", "
         << expected.a << ")";
}

}  // namespace quilt::test
