// Tests through the renderer stand-in, which loads the real libquiltShade.so,
// binds it and drives it as the renderer would. Every test ends with the
// renderer's books balanced: no renderer memory held, no tag pinned, and no
// fault seen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "TextureFiles.h"
#include "quilt/renderer/RendererStandIn.h"

namespace quilt::test {

using quilt::renderer::Binding;
using quilt::renderer::Channel;
using quilt::renderer::ParameterBlock;
using quilt::renderer::ParameterValue;
using quilt::renderer::Renderer;
using quilt::renderer::ShaderDeclaration;
using quilt::renderer::ShaderInstance;
using quilt::renderer::ShaderLibrary;
using quilt::renderer::TexCoord;

// The five parameters of a quiltShade instance.
struct ShadeSettings {
  std::string ptexFile;
  int filterType = 1;  // bilinear
  float filterWidth = 0.0f;
  float filterBlur = 0.0f;
  miInteger lerp = miFALSE;  // the boolean's 32-bit word
};

void PrintTo(const ShadeSettings& settings, std::ostream* out);

class ShaderEntryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads (again) the shader library, bound as `binding` says.
  ShaderLibrary& loadShader(const Binding& binding = {});
  void unloadShader();

  // The parameter block of an instance with these settings. A `ptexFile` of
  // "" leaves tag 0.
  ParameterBlock blockFor(const ShadeSettings& settings) const;
  ShaderInstance& instanceFor(const ShadeSettings& settings);

  // A path in this test's scratch folder.
  std::string scratchPath(const std::string& name) const;
  // Writes a texture into the scratch folder and returns its path.
  std::string texture(const std::string& name, const TextureLayout& layout = {});

  std::vector<std::string> messages(Channel channel) const { return renderer->messages(channel); }

  std::unique_ptr<Renderer> renderer;
  ShaderLibrary* shader = nullptr;
  ShaderDeclaration declaration;
  std::unique_ptr<ScratchFolder> scratch;
};

// The colour evaluateSample gives with a cache of its own, for comparison.
miColor referenceColour(const ShadeSettings& settings, float u, float v);
std::vector<miColor> referenceColours(const ShadeSettings& settings,
                                      const std::vector<TexCoord>& samples);

// How many of this process's file descriptors are open on `path`. Windows
// tells only whether any handle has the file open (an exclusive open is then
// refused), so there the answer is 0 or 1.
int openDescriptors(const std::string& path);

// Sample positions spread over the first `faces` face tiles.
std::vector<TexCoord> samplesOverFaces(int faces, int perFace);

::testing::AssertionResult sameColour(const miColor& actual, const miColor& expected);

}  // namespace quilt::test
