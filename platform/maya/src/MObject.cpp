/*
 * Makes object handles and resolves them again. A handle holds a kind, a scene serial and an index
 * rather than a pointer, and is checked against the active host at each use, so one from another
 * scene simply reads as null.
 */
#include <maya/MObject.h>

#include "HostState.h"

MObject HostObjectAccess::nodeObject(const mayaHost::HostScene::State& host, int node) {
  MObject object;
  object.kind_ = kNodeHandle;
  object.scene_ = host.serial;
  object.index_ = static_cast<unsigned int>(node);
  return object;
}

MObject HostObjectAccess::pluginObject(const mayaHost::HostScene::State& host, int plugin) {
  MObject object;
  object.kind_ = kPluginHandle;
  object.scene_ = host.serial;
  object.index_ = static_cast<unsigned int>(plugin);
  return object;
}

int HostObjectAccess::pluginIndex(const MObject& object) {
  const mayaHost::HostScene::State* host = mayaHost::activeHost();
  // The bounds test must precede the indexing, and a slot within bounds can still belong to a
  // plug-in that is not live.
  if (!host || object.kind_ != kPluginHandle || object.scene_ != host->serial ||
      object.index_ >= host->plugins.size() || !host->plugins[object.index_].live)
    return -1;
  return static_cast<int>(object.index_);
}

mayaHost::LoadedPlugin* HostObjectAccess::plugin(const MObject& object) {
  const int index = pluginIndex(object);
  // An index of 0 or more already proves there is an active host, so it is not tested again.
  return index < 0 ? nullptr : &mayaHost::activeHost()->plugins[index];
}

MFn::Type MObject::apiType() const {
  const mayaHost::SceneNode* n = HostObjectAccess::node(*this);
  return n ? static_cast<MFn::Type>(n->apiType) : MFn::kInvalid;
}

bool MObject::isNull() const {
  return HostObjectAccess::nodeIndex(*this) < 0 && HostObjectAccess::pluginIndex(*this) < 0;
}

bool MObject::operator==(const MObject& other) const {
  // Null handles are equal whatever their fields hold, so a stale handle equals a default one.
  if (isNull() || other.isNull()) return isNull() && other.isNull();
  return kind_ == other.kind_ && scene_ == other.scene_ && index_ == other.index_;
}
