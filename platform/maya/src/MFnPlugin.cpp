/*
 * Lets a plug-in record its details and add or remove commands in the active host's registry. The
 * constructor binds to a plug-in handle and copies the vendor, version and API version into that
 * plug-in's record. Registering and deregistering resolve the handle again on each call, so a
 * handle from another scene, or of a plug-in that is no longer live, gets a bare failure.
 * Exceptions raised while they work are turned into status codes.
 */
#include <maya/MFnPlugin.h>

#include "HostState.h"
#include "NameLookup.h"

#include <algorithm>
#include <string>

namespace {

// Returning the caller's status lets each rejection show its reason and leave in one statement.
MStatus refuse(mayaHost::HostScene::State& host, const std::string& why, MStatus status) {
  host.show(mayaHost::MessageKind::commandError, why.c_str());
  return status;
}

}  // namespace

MFnPlugin::MFnPlugin() = default;

MFnPlugin::MFnPlugin(MObject& object, const char* vendor, const char* version,
                     const char* requiredApiVersion, MStatus* returnStatus) {
  MStatus status = setObject(object);
  if (status) {
    // The strings go into the host's record rather than this object, so they remain after the
    // function set is destroyed.
    mayaHost::LoadedPlugin* plugin = HostObjectAccess::plugin(MFnBase::object());
    try {
      plugin->vendor = vendor ? vendor : "";
      plugin->version = version ? version : "";
      plugin->requiredApiVersion = requiredApiVersion ? requiredApiVersion : "";
    } catch (...) {
      status = MStatus::kFailure;
    }
  }
  if (returnStatus) *returnStatus = status;
}

MFnPlugin::~MFnPlugin() = default;

bool MFnPlugin::accepts(const MObject& object) const {
  return HostObjectAccess::plugin(object) != nullptr;
}

MStatus MFnPlugin::registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                                   MCreateSyntaxFunction createSyntaxFunction) {
  mayaHost::HostScene::State* host = mayaHost::activeHost();
  const int plugin = HostObjectAccess::pluginIndex(object());
  // Fails without a message, since with no host there is nowhere to show one.
  if (!host || plugin < 0) return MStatus::kFailure;
  try {
    const std::string name = commandName.asChar();
    if (!mayaHost::isValidNodeName(name))
      return refuse(*host, "registerCommand: \"" + name + "\" is not a valid command name",
                    MStatus::kInvalidParameter);
    if (!creatorFunction)
      return refuse(*host, "registerCommand: " + name + " has no creator",
                    MStatus::kInvalidParameter);
    if (createSyntaxFunction)
      return refuse(*host, "registerCommand: syntax objects are not supported by this host",
                    MStatus::kNotImplemented);
    if (host->findCommand(name))
      return refuse(*host, "registerCommand: a command named " + name + " already exists",
                    MStatus::kFailure);
    // Asked only once the arguments have passed, so a call rejected above never reaches the
    // injected failure.
    if (host->failsNow(mayaHost::HostOperation::registerCommand))
      return refuse(*host, "registerCommand: " + name + " refused (injected failure)",
                    MStatus::kFailure);
    host->registry.push_back({name, creatorFunction, plugin});
    return MStatus::kSuccess;
  } catch (...) {
    return MStatus::kFailure;
  }
}

MStatus MFnPlugin::deregisterCommand(const MString& commandName) {
  mayaHost::HostScene::State* host = mayaHost::activeHost();
  const int plugin = HostObjectAccess::pluginIndex(object());
  if (!host || plugin < 0) return MStatus::kFailure;
  try {
    const std::string name = commandName.asChar();
    // Comes before the lookup, unlike in registerCommand, so even an unknown name can meet the
    // injected failure.
    if (host->failsNow(mayaHost::HostOperation::deregisterCommand))
      return refuse(*host, "deregisterCommand: " + name + " refused (injected failure)",
                    MStatus::kFailure);
    auto& registry = host->registry;
    // Matching the plug-in index as well as the name keeps one plug-in from removing another's
    // command.
    const auto found = std::find_if(registry.begin(), registry.end(), [&](const auto& command) {
      return command.name == name && command.plugin == plugin;
    });
    if (found == registry.end())
      return refuse(*host, "deregisterCommand: this plug-in has no command named " + name,
                    MStatus::kNotFound);
    registry.erase(found);
    return MStatus::kSuccess;
  } catch (...) {
    return MStatus::kFailure;
  }
}
