// The stand-in modelling host, driven from C++: tests and tools build a scene,
// load plug-ins, run their commands and read the results back.
//
// A typical session (what a preview tool does with a mesh read from OBJ):
//
//   mayaHost::HostScene host;                      // the host's one scene
//   host.addTransform("model");
//   host.addMesh("modelShape", description, "model");
//   mayaHost::PluginLoadResult plugin = host.loadPlugin("/path/to/plugin.so");
//   if (!plugin.loaded) { ... plugin.error ... }
//   mayaHost::CommandResult run = host.runCommand("quiltTiler", {"model"});
//   for (const mayaHost::Message& m : host.messages()) { ... }
//   mayaHost::MeshSnapshot mesh = host.readMesh("modelShape");
//   // mesh.cornerUVs: (u, v) per polygon corner, polygon order then corner order
//
// The scene holds named DAG nodes: transforms with ordered children, meshes
// (vertex positions; polygons as vertex-id lists; a current UV set whose UVs
// corners reference by id, so a UV can be shared; a construction history) and
// other shapes of a given type number. Plug-ins reach it through the host API
// (maya/M*.h) and the four MEL commands below; every other command text fails
// with a message.
//
//   polyProjection -type Planar -ibd on -md b NODE
//       one UV per vertex, shared by the corners at that vertex, from a planar
//       projection onto the mesh's two largest bounding-box extents, in [0, 1].
//   polyEvaluate -edge NODE
//       result: the edge count.
//   polyMapCut NODE.e[a:b]
//       separates the UVs along edges a through b (0 <= a <= b < edge count).
//   delete -ch NODE
//       clears the construction history; the UVs stay.
//
// Edges are numbered in order of first appearance, walking polygons in index
// order and each polygon's corners in order (corner c to corner c + 1).
// NODE is a short name or an absolute path that names exactly one mesh.
//
// Only one HostScene exists at a time; it is the host that the API calls
// reach. Nothing here is thread-safe. Misuse of the driver (a bad name, a
// vertex id out of range, a second HostScene) throws std::invalid_argument or
// std::logic_error; nothing throws into a plug-in.
#pragma once

#include <maya/MStatus.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mayaHost {

// A polygon mesh, in the shape OBJ readers produce.
struct MeshDescription {
  std::vector<float> positions;        // x, y, z per vertex
  std::vector<int> faceVertexCounts;   // corners per polygon, each >= 3
  std::vector<int> faceVertexIndices;  // vertex id per corner, polygon by polygon
  // Optional starting UVs: u, v per UV, and a UV id per corner (parallel to
  // faceVertexIndices). Empty: the mesh starts without UVs.
  std::vector<float> uvs;
  std::vector<int> faceUvIndices;
};

enum class MessageKind {
  info,          // MGlobal::displayInfo
  warning,       // MGlobal::displayWarning
  error,         // MGlobal::displayError
  commandError,  // the host's own report of a failed command or plug-in load
  echo,          // a command run with its display flag on
};

struct Message {
  MessageKind kind;
  std::string text;
};

// One MEL command run through MGlobal::executeCommand.
struct CommandRecord {
  std::string text;
  bool displayEnabled;
  bool undoEnabled;
  bool succeeded;
};

// Host operations that can be made to fail on purpose.
enum class HostOperation {
  polyProjection,
  polyEvaluate,             // fails and leaves the result array empty
  polyEvaluateEmptyResult,  // succeeds but leaves the result array empty
  polyMapCut,
  deleteHistory,
  syncObject,
  getDependNode,
  registerCommand,
  deregisterCommand,
};

// A mesh as a renderer export would receive it.
struct MeshSnapshot {
  std::string name;
  std::vector<float> positions;     // x, y, z per vertex
  std::vector<int> polygonStarts;   // polygon p owns corners [starts[p], starts[p+1])
  std::vector<int> cornerVertices;  // vertex id per corner
  std::vector<int> cornerUvIds;     // UV id per corner, -1 where it has none
  std::vector<float> cornerUVs;     // u, v per corner; 0, 0 where it has none
  int uvCount = 0;
  int edgeCount = 0;
  std::vector<std::string> history;  // construction history, oldest first

  int polygonCount() const { return static_cast<int>(polygonStarts.size()) - 1; }
  int cornerCount(int polygon) const { return polygonStarts[polygon + 1] - polygonStarts[polygon]; }
};

// The largest node type number a scene node may carry.
constexpr int kLastNodeType = 511;

// The names under which the host looks a plug-in's entry points up.
enum class EntryPointNames {
  plain,      // initializePlugin and uninitializePlugin, unmangled
  cplusplus,  // the C++ functions a recent devkit declares, by their mangled names
};

struct PluginLoadResult {
  bool loaded = false;
  MStatus status = MStatus::kFailure;  // what initializePlugin returned, if it ran
  std::string name;                    // file name without directory and extension
  std::string error;                   // why loading failed
  std::string apiVersion;              // the MApiVersion text
  // Size of the MApiVersion symbol, in bytes; where the loader records no
  // sizes (Windows), that of the text and its NUL.
  unsigned long apiVersionSize = 0;
  // Texts the entry point gave MFnPlugin.
  std::string vendor, version, requiredApiVersion;
};

struct PluginUnloadResult {
  bool unloaded = false;
  MStatus status = MStatus::kFailure;  // what uninitializePlugin returned
  std::string error;
  std::string vendor, version, requiredApiVersion;
};

struct CommandResult {
  bool found = false;  // a command of that name was registered
  MStatus status = MStatus::kNotFound;
};

// What a command object answers to the host's other questions.
struct CommandTraits {
  bool found = false;
  bool isUndoable = false;
  bool hasSyntax = false;
  MStatus undoItStatus;
  MStatus redoItStatus;
};

class HostScene {
 public:
  HostScene();
  ~HostScene();  // unloads every plug-in still loaded
  HostScene(const HostScene&) = delete;
  HostScene& operator=(const HostScene&) = delete;

  // Scene building. Names start with a letter or '_' and go on with letters,
  // digits and '_'; siblings have distinct names. `parent` is "" (the world)
  // or a name that names exactly one transform.
  void addTransform(const std::string& name, const std::string& parent = "");
  // The scene takes the description's arrays: move one in to spare a copy.
  void addMesh(const std::string& name, MeshDescription mesh, const std::string& parent = "");
  // A node of any other type number (1 to kLastNodeType, not a transform's or
  // a mesh's).
  void addNode(const std::string& name, int apiType, const std::string& parent = "");

  // Plug-ins: load the library (dlopen, or LoadLibrary on Windows), check
  // MApiVersion and the entry points, call initializePlugin; unloading calls
  // uninitializePlugin and closes the library.
  // `names` says which entry points are looked up and called.
  PluginLoadResult loadPlugin(const std::string& path,
                              EntryPointNames names = EntryPointNames::plain);
  PluginUnloadResult unloadPlugin(const std::string& name);

  // Runs a registered command with its arguments, as typed after its name.
  CommandResult runCommand(const std::string& name, const std::vector<std::string>& args);
  CommandTraits probeCommand(const std::string& name);
  bool hasCommand(const std::string& name) const;

  // The script editor and the commands that ran, in order.
  const std::vector<Message>& messages() const;
  const std::vector<CommandRecord>& commandLog() const;
  void clearLogs();
  // Also hands every message to `sink` as it is shown (for live output).
  void setMessageSink(std::function<void(const Message&)> sink);

  // From now on the operation fails, after `skip` calls that still succeed,
  // for `times` calls (negative: for good).
  void injectFailure(HostOperation operation, int skip = 0, int times = -1);
  void clearInjectedFailures();

  // The mesh that `name` names (exactly one mesh).
  MeshSnapshot readMesh(const std::string& name) const;

  struct State;  // the host library's own; not for drivers

 private:
  std::unique_ptr<State> state_;
};

}  // namespace mayaHost
