// The stand-in host's scene and session state, shared by the API classes, the
// MEL commands and the driver.
#pragma once

#include <mayaHost/HostScene.h>

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mayaHost {

struct MeshData {
  std::vector<float> positions;     // x, y, z per vertex
  std::vector<int> polygonStarts;   // size polygons + 1
  std::vector<int> cornerVertices;  // vertex id per corner
  std::vector<int> cornerEdges;     // edge from corner c to the polygon's next corner
  int edgeCount = 0;
  std::vector<int> cornerUvIds;  // -1: no UV
  std::vector<float> uvs;        // u, v per UV id
  std::vector<std::string> history;

  int polygonCount() const { return static_cast<int>(polygonStarts.size()) - 1; }
  int vertexCount() const { return static_cast<int>(positions.size() / 3); }
};

struct SceneNode {
  std::string name;
  int apiType = 0;
  int parent = -1;  // -1: the world
  std::vector<int> children;
  std::unique_ptr<MeshData> mesh;  // set for meshes only
};

struct RegisteredCommand {
  std::string name;
  MCreatorFunction creator = nullptr;
  int plugin = -1;
};

using PluginEntryPoint = MStatus (*)(MObject);

struct LoadedPlugin {
  std::string name;
  std::string path;
  void* handle = nullptr;
  PluginEntryPoint initialize = nullptr;
  PluginEntryPoint uninitialize = nullptr;
  bool live = false;  // false once unloaded (its number is not reused)
  std::string vendor, version, requiredApiVersion;
};

struct InjectedFailure {
  HostOperation operation;
  int skip;
  int times;  // negative: for good
};

struct HostScene::State {
  unsigned int serial = 0;
  std::vector<std::unique_ptr<SceneNode>> nodes;
  std::vector<Message> messages;
  std::vector<CommandRecord> commands;
  std::function<void(const Message&)> sink;
  std::vector<InjectedFailure> failures;
  std::vector<RegisteredCommand> registry;
  std::vector<LoadedPlugin> plugins;
  int projectionNodes = 0;
  int cutNodes = 0;

  // Shows a message in the script editor (and hands it to the sink). Never throws.
  void show(MessageKind kind, const char* text) noexcept;
  // Whether this call of `operation` is to fail, counting the call.
  bool failsNow(HostOperation operation);
  const RegisteredCommand* findCommand(const std::string& name) const;
};

// The host that API calls reach; null when no HostScene exists. Read on
// every API call, so it is a plain variable.
extern HostScene::State* activeScene;
inline HostScene::State* activeHost() { return activeScene; }

// Calls every loaded plug-in's uninitializePlugin, newest first, and closes
// them whatever it returns (the host is going away).
void unloadEveryPlugin(HostScene::State& host) noexcept;

}  // namespace mayaHost

// The link between API handles and the scene (MObject's only friend). Every
// API call checks its handles here, so the node lookups are inline.
struct HostObjectAccess {
  static constexpr unsigned int kNodeHandle = 1;
  static constexpr unsigned int kPluginHandle = 2;

  static MObject nodeObject(const mayaHost::HostScene::State& host, int node);
  static MObject pluginObject(const mayaHost::HostScene::State& host, int plugin);
  // Null unless the handle refers to a live node or plug-in of the active host.
  static mayaHost::SceneNode* node(const MObject& object) {
    const int index = nodeIndex(object);
    return index < 0 ? nullptr : mayaHost::activeHost()->nodes[index].get();
  }
  static mayaHost::MeshData* mesh(const MObject& object) {
    mayaHost::SceneNode* n = node(object);
    return n ? n->mesh.get() : nullptr;
  }
  static mayaHost::LoadedPlugin* plugin(const MObject& object);
  static int nodeIndex(const MObject& object) {  // -1 unless a live node
    const mayaHost::HostScene::State* host = mayaHost::activeHost();
    if (!host || object.kind_ != kNodeHandle || object.scene_ != host->serial ||
        object.index_ >= host->nodes.size())
      return -1;
    return static_cast<int>(object.index_);
  }
  static int pluginIndex(const MObject& object);  // -1 unless a loaded plug-in
};
