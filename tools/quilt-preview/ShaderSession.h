// The renderer's part of a preview: the shader library loaded through the
// stand-in renderer, one instance of it made from the declaration file with
// the five parameters, its inits run, samples shaded on the render threads,
// and its exits run at the end. Everything the renderer logs goes to a sink.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "quilt/renderer/RendererStandIn.h"

namespace quilt {

struct ShaderSettings {
  std::string ptexPath;
  int filterType = 2;
  float filterWidth = 0.1f;
  float filterBlur = 0.0f;
  bool lerp = false;
};

using RendererMessageSink = std::function<void(renderer::Channel, const std::string&)>;

class ShaderSession {
 public:
  explicit ShaderSession(RendererMessageSink sink);
  ~ShaderSession();  // stops the shader if it was started
  ShaderSession(const ShaderSession&) = delete;
  ShaderSession& operator=(const ShaderSession&) = delete;

  // Loads, instances and initialises the shader. False with the reason (the
  // renderer's last error when the shader's init refused) otherwise.
  bool start(const std::string& libraryPath, const std::string& declarationPath,
             const ShaderSettings& settings, std::string& error);

  // Shades samples[i] into colours[i] on `threads` render threads (0: one
  // per core). Only after a successful start.
  renderer::SampleLoopResult shade(const renderer::TexCoord* samples, miColor* colours,
                                   size_t count, unsigned threads);

  // Runs the instance's and the shader's exits; afterwards, reports to the
  // sink any renderer memory the shader still holds and anything it did wrong.
  void stop();

 private:
  void forwardMessages();

  RendererMessageSink sink_;
  renderer::Renderer renderer_;
  renderer::ShaderLibrary* library_ = nullptr;
  renderer::ShaderInstance* instance_ = nullptr;
  bool shaderInitRan_ = false;
  bool instanceInitRan_ = false;
};

}  // namespace quilt
