/*
 * Runs ShaderSession::start() behind a std::future, either on its own thread or deferred until
 * finish() asks for the result. The held sink queues renderer messages without a lock, so
 * release() belongs after finish(), when the start's thread is done with the queue.
 */
#include "ShaderStartAhead.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "StandardErrorCapture.h"

namespace quilt {

RendererMessageSink HeldRendererMessages::sink() {
  return [this](renderer::Channel channel, const std::string& text) {
    if (holding_)
      held_.emplace_back(channel, text);
    else if (sink_)
      sink_(channel, text);
  };
}

void HeldRendererMessages::release() {
  holding_ = false;
  if (sink_)
    for (const auto& [channel, text] : held_) sink_(channel, text);
  held_.clear();
}

ShaderStartAhead::ShaderStartAhead(ShaderSession& shader, const std::string& libraryPath,
                                   const std::string& declarationPath,
                                   const ShaderSettings& settings, bool alongside) {
  // The strings and settings are copied into the task; the session is held by reference and must
  // outlive the start.
  const auto start = [&shader, libraryPath, declarationPath, settings](bool capture) {
    Outcome outcome;
    std::optional<StandardErrorCapture> printed;
    if (capture) printed.emplace();
    outcome.started = shader.start(libraryPath, declarationPath, settings, outcome.error);
    if (printed) outcome.printed = printed->finish();
    return outcome;
  };
  if (alongside) {
    try {
      outcome_ = std::async(std::launch::async, start, true);
      return;
    } catch (const std::system_error&) {
      // No thread: the shader starts in finish().
    }
  }
  // Runs inside get() on the thread that calls finish(), so its output needs no capture to appear
  // at that point.
  outcome_ = std::async(std::launch::deferred, start, false);
}

bool ShaderStartAhead::finish(std::string& error) {
  // get() uses the future up, so finish() can be called only once.
  const Outcome outcome = outcome_.get();
  if (!outcome.printed.empty()) {
    std::fwrite(outcome.printed.data(), 1, outcome.printed.size(), stderr);
    std::fflush(stderr);
  }
  error = outcome.error;
  return outcome.started;
}

}  // namespace quilt
