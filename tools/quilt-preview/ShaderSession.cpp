/*
 * Runs one shader from load to exit. start() sets library_ and instance_, then calls the shader's
 * init and, if that succeeds, the instance's. shade() dereferences both pointers, and stop(),
 * which the destructor also calls, runs the exits. The two init flags tell stop() which exits are
 * due, and a null library_ tells it there is nothing to do.
 */
#include "ShaderSession.h"

#include <exception>

namespace quilt {

namespace {

namespace mr = quilt::renderer;

constexpr const char* kShaderName = "quiltShade";

mr::ParameterBlock parameterBlock(const std::string& declarationPath,
                                  const ShaderSettings& settings) {
  mr::ParameterBlock block(mr::ShaderDeclaration::load(declarationPath));
  block.set("ptexFile", mr::ParameterValue::string(settings.ptexPath))
      .set("filterType", mr::ParameterValue::integer(settings.filterType))
      .set("filterWidth", mr::ParameterValue::scalar(settings.filterWidth))
      .set("filterBlur", mr::ParameterValue::scalar(settings.filterBlur))
      .set("lerp", mr::ParameterValue::boolean(settings.lerp ? miTRUE : miFALSE));
  return block;
}

// A message as one line: "a\nb\n" becomes "a: b".
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Trailing newlines had to go first, or "a\n" would end as "a: ". The replacement holds no
  // newline, so the loop ends.
  for (size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, ": ");
  return text;
}

}  // namespace

ShaderSession::ShaderSession(RendererMessageSink sink) : sink_(std::move(sink)) {}

ShaderSession::~ShaderSession() { stop(); }

void ShaderSession::forwardMessages() {
  // Copied first, because the log is emptied before the sink sees the messages.
  const std::vector<mr::LoggedMessage> messages = renderer_.messages();
  renderer_.clearMessages();
  if (sink_)
    for (const mr::LoggedMessage& m : messages) sink_(m.channel, m.text);
}

bool ShaderSession::start(const std::string& libraryPath, const std::string& declarationPath,
                          const ShaderSettings& settings, std::string& error) {
  try {
    const mr::ParameterBlock block = parameterBlock(declarationPath, settings);
    library_ = &renderer_.loadShaderLibrary(libraryPath, kShaderName);
    instance_ = &renderer_.createInstance(block);
  } catch (const std::exception& e) {
    error = e.what();
    // The library may have loaded before createInstance() threw; with library_ null, stop() runs
    // no exits for it.
    library_ = nullptr;
    return false;
  }

  // Set before the call, as is the instance's flag below, so that stop() runs the matching exit
  // even when an init returns miFALSE.
  shaderInitRan_ = true;
  const bool shaderStarted = library_->initShader() != miFALSE;
  bool instanceStarted = false;
  if (shaderStarted) {
    instanceInitRan_ = true;
    instanceStarted = library_->initInstance(*instance_) != miFALSE;
  }
  // The renderer's own words say best why the shader did not start.
  std::string lastError;
  // The last message on a channel other than info wins. The log has to be read before
  // forwardMessages() empties it.
  for (const mr::LoggedMessage& m : renderer_.messages())
    if (m.channel != mr::Channel::info) lastError = oneLine(m.text);
  forwardMessages();
  if (instanceStarted) return true;
  error = lastError.empty()
              ? std::string("the shader's ") + (shaderStarted ? "instance " : "") + "init failed"
              : lastError;
  return false;
}

mr::SampleLoopResult ShaderSession::shade(const mr::TexCoord* samples, miColor* colours,
                                          size_t count, unsigned threads) {
  const mr::SampleLoopResult result =
      renderer_.shadeSamples(*library_, *instance_, samples, colours, count, threads);
  forwardMessages();
  return result;
}

void ShaderSession::stop() {
  if (!library_) return;
  // The exits run in the reverse order of the inits.
  if (instanceInitRan_) library_->exitInstance(*instance_);
  if (shaderInitRan_) library_->exitShader();
  instanceInitRan_ = shaderInitRan_ = false;
  forwardMessages();
  // The stand-in sees what a real renderer would only complain about later.
  if (sink_) {
    // Asked for after the exits, so memory they release is not reported.
    const std::string leaks = renderer_.leakReport();
    if (!leaks.empty())
      sink_(mr::Channel::error, "the shader still holds renderer memory:\n" + leaks);
    for (const mr::Fault& fault : renderer_.faults()) sink_(mr::Channel::error, fault.text);
  }
  renderer_.clearFaults();
  library_ = nullptr;
}

}  // namespace quilt
