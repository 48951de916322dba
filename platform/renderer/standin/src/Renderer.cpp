#include <stdexcept>
#include <utility>

#include "StandInState.h"

namespace quilt::renderer {

const char* channelName(Channel channel) {
  // Indexed by the enumerator's value, so the order here must match that of Channel.
  static const char* const names[] = {"info", "error", "fatal"};
  return names[static_cast<int>(channel)];
}

// Both callbacks capture this, so the Impl must stay at one address while they are in use.
Renderer::Impl::Impl()
    : tags([this](const std::string& text) { reportFault(text); }),
      memory([this](const std::string& text) { reportFault(text); }) {}

void Renderer::Impl::reportFault(const std::string& text) {
  std::lock_guard<std::mutex> lock(faultMutex);
  faults.push_back(Fault{text});
}

Renderer::Renderer() : impl_(std::make_unique<Impl>()) {
  // A throw here does not run ~Renderer, so the renderer that already holds the slot keeps it.
  if (!claimActiveRenderer(impl_.get())) {
    throw std::logic_error("only one renderer stand-in may exist at a time");
  }
}

Renderer::~Renderer() {
  // Libraries go first: unloading one releases what it holds, and it may
  // still call the renderer while it does.
  impl_->libraries.clear();
  // The libraries call through the modules' functions, so the modules can go only after them.
  impl_->unloadModules();
  impl_->instances.clear();
  // Comes last, so that calls made during the unloading above still find this renderer.
  releaseActiveRenderer(impl_.get());
}

miTag Renderer::addString(const std::string& text) { return impl_->tags.add(text); }

int Renderer::pinnedTags() const { return impl_->tags.pinned(); }

std::vector<LoggedMessage> Renderer::messages() const { return impl_->log.all(); }

std::vector<std::string> Renderer::messages(Channel channel) const {
  std::vector<std::string> texts;
  for (const LoggedMessage& message : impl_->log.all()) {
    if (message.channel == channel) texts.push_back(message.text);
  }
  return texts;
}

void Renderer::clearMessages() { impl_->log.clear(); }

std::vector<Allocation> Renderer::outstandingAllocations() const {
  return impl_->memory.outstanding();
}

std::string Renderer::leakReport() const {
  std::string report;
  for (const Allocation& block : impl_->memory.outstanding()) {
    report += std::to_string(block.size) + " bytes allocated at " + block.file + ":" +
              std::to_string(block.line) + " not released\n";
  }
  return report;
}

std::vector<Fault> Renderer::faults() const {
  std::lock_guard<std::mutex> lock(impl_->faultMutex);
  return impl_->faults;
}

void Renderer::clearFaults() {
  std::lock_guard<std::mutex> lock(impl_->faultMutex);
  impl_->faults.clear();
}

void Renderer::setUserPointerQueryFails(bool fails) {
  impl_->userPointerQueryFails.store(fails, std::memory_order_relaxed);
}

void Renderer::setDbAccessHook(std::function<void()> hook) {
  impl_->dbAccessHook = std::move(hook);
}

}  // namespace quilt::renderer
