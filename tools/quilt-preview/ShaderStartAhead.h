// The shader's start (loading its library, opening the texture), run on a
// thread of its own while the host lays the mesh out, which takes about as
// long. What the start says is held back and given where it would have been
// said had the start followed the layout: its messages to the renderer's sink
// (which holds them until release), and what it printed on the standard error.
#pragma once

#include <future>
#include <string>
#include <utility>
#include <vector>

#include "ShaderSession.h"

namespace quilt {

// A renderer message sink that holds what it is given until released, then
// passes it and everything later on.
class HeldRendererMessages {
 public:
  explicit HeldRendererMessages(RendererMessageSink sink) : sink_(std::move(sink)) {}
  // The sink for the shader session. Not to be called while release runs.
  RendererMessageSink sink();
  // Passes the held messages on, in order; later ones go straight through.
  void release();

 private:
  RendererMessageSink sink_;
  std::vector<std::pair<renderer::Channel, std::string>> held_;
  bool holding_ = true;
};

class ShaderStartAhead {
 public:
  // Starts `shader`: on a thread of its own, catching the standard error,
  // when `alongside` (the caller's own messages do not go to the standard
  // error) and a thread can be started; otherwise in finish().
  ShaderStartAhead(ShaderSession& shader, const std::string& libraryPath,
                   const std::string& declarationPath, const ShaderSettings& settings,
                   bool alongside);
  // Destroyed, it waits for a start under way; one not yet begun never runs.
  ~ShaderStartAhead() = default;

  // Waits for the start, prints on the standard error what the start printed
  // there, and returns whether the shader started, else why not.
  bool finish(std::string& error);

 private:
  struct Outcome {
    bool started = false;
    std::string error;
    std::string printed;  // on the standard error, when caught
  };
  std::future<Outcome> outcome_;
};

}  // namespace quilt
