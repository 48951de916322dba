// The host session: its state, scene building, commands, logs and read-back.
#include <mayaHost/HostScene.h>

#include <maya/MArgList.h>
#include <maya/MPxCommand.h>

#include "HostState.h"
#include "MeshTopology.h"
#include "NameLookup.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace mayaHost {
namespace {

// Incremented before use, so the first scene gets serial 1. A default handle's 0 matches no scene,
// and handles kept from a destroyed scene do not match its successor.
unsigned int lastSerial = 0;

[[noreturn]] void badArgument(const std::string& why) { throw std::invalid_argument(why); }

}  // namespace

HostScene::State* activeScene = nullptr;

void HostScene::State::show(MessageKind kind, const char* text) noexcept {
  // The message is stored before the sink runs, so an exception from the sink is swallowed here
  // but the message stays in the log.
  try {
    messages.push_back({kind, text ? text : ""});
    if (sink) sink(messages.back());
  } catch (...) {
    // A message that cannot be stored is dropped; the caller goes on.
  }
}

// Walks the injected failures in the order they were added, counting this call against each
// matching entry until one fires. With skip 2 and times 1, calls one and two pass, the third fails
// and later ones pass. An entry still skipping does not end the walk: with {skip 1, times 1}
// followed by {skip 0, times 1}, the second entry fails call one and the first fails call two.
bool HostScene::State::failsNow(HostOperation operation) {
  for (InjectedFailure& failure : failures) {
    if (failure.operation != operation) continue;
    if (failure.skip > 0) {
      --failure.skip;
      continue;
    }
    // A spent entry stays in the list at 0 and is passed over; a negative count is never
    // decremented, so it fires for good.
    if (failure.times == 0) continue;
    if (failure.times > 0) --failure.times;
    return true;
  }
  return false;
}

// The pointer leads into the registry vector, so it holds only until a command is added or
// removed.
const RegisteredCommand* HostScene::State::findCommand(const std::string& name) const {
  for (const RegisteredCommand& command : registry)
    if (command.name == name) return &command;
  return nullptr;
}

HostScene::HostScene() {
  // Thrown before anything is set. A constructor that throws runs no destructor, so the existing
  // scene stays the active one.
  if (activeScene) throw std::logic_error("HostScene: only one host scene can exist at a time");
  state_ = std::make_unique<State>();
  state_->serial = ++lastSerial;
  activeScene = state_.get();
}

HostScene::~HostScene() {
  // Must come before activeScene is cleared: the plug-ins' uninitializePlugin reaches the host
  // through it. The state itself is freed after this body, when state_ is destroyed.
  unloadEveryPlugin(*state_);
  activeScene = nullptr;
}

namespace {

// Adds a node after checking its name and parent; returns its number.
int addNode(HostScene::State& host, const std::string& name, int apiType, const std::string& parent,
            std::unique_ptr<MeshData> mesh) {
  // All the checks come before the first change to the scene, so a refused node leaves it as it
  // was.
  if (!isValidNodeName(name)) badArgument("\"" + name + "\" is not a valid node name");
  int parentNode = -1;
  if (!parent.empty()) {
    std::string error;
    parentNode = resolveUniqueNode(host, parent, error);
    if (parentNode < 0) badArgument("parent of " + name + ": " + error);
    if (host.nodes[parentNode]->apiType != MFn::kTransform)
      badArgument("parent of " + name + ": " + parent + " is not a transform");
  }
  // Only siblings are compared, so one name may occur under different parents. Nodes directly
  // under the world share parent -1 and are compared with each other in the same way.
  for (const auto& node : host.nodes)
    if (node->parent == parentNode && node->name == name)
      badArgument("a node named " + name + " already exists under " +
                  (parent.empty() ? std::string("the world") : parent));
  auto node = std::make_unique<SceneNode>();
  node->name = name;
  node->apiType = apiType;
  node->parent = parentNode;
  node->mesh = std::move(mesh);
  host.nodes.push_back(std::move(node));
  // A node's number is its position in nodes, which handles and children lists store, so nodes
  // must never be removed or reordered.
  const int index = static_cast<int>(host.nodes.size()) - 1;
  if (parentNode >= 0) host.nodes[parentNode]->children.push_back(index);
  return index;
}

}  // namespace

void HostScene::addTransform(const std::string& name, const std::string& parent) {
  mayaHost::addNode(*state_, name, MFn::kTransform, parent, nullptr);
}

void HostScene::addMesh(const std::string& name, MeshDescription mesh, const std::string& parent) {
  // The mesh data is built before the node is added, so a description that makes buildMeshData
  // throw leaves no node behind.
  auto data = std::make_unique<MeshData>(buildMeshData(std::move(mesh)));
  mayaHost::addNode(*state_, name, MFn::kMesh, parent, std::move(data));
}

void HostScene::addNode(const std::string& name, int apiType, const std::string& parent) {
  if (apiType < 1 || apiType > kLastNodeType || apiType == MFn::kTransform || apiType == MFn::kMesh)
    badArgument("node type " + std::to_string(apiType) +
                " must be 1 to 511 and neither a transform's nor a mesh's");
  mayaHost::addNode(*state_, name, apiType, parent, nullptr);
}

CommandResult HostScene::runCommand(const std::string& name, const std::vector<std::string>& args) {
  CommandResult result;
  const RegisteredCommand* command = state_->findCommand(name);
  if (!command) {
    state_->show(MessageKind::commandError, ("Cannot find procedure \"" + name + "\"").c_str());
    // The untouched defaults are the answer here: found is false and the status kNotFound.
    return result;
  }
  result.found = true;
  MArgList argList;
  for (const std::string& arg : args) argList.addArg(MString(arg.c_str()));
  // Declared outside the try block so that the object is deleted even when doIt throws. If the
  // creator returns null or throws, this stays null and the delete does nothing.
  MPxCommand* object = nullptr;
  try {
    object = static_cast<MPxCommand*>(command->creator());
    result.status = object ? object->doIt(argList) : MStatus(MStatus::kFailure);
  } catch (...) {
    state_->show(MessageKind::commandError, (name + ": the command threw an exception").c_str());
    result.status = MStatus::kFailure;
  }
  delete object;
  return result;
}

// Asks a fresh object that never ran doIt, and really calls its undoIt and redoIt to get their
// statuses. found stays false when the creator returns null, even though the name is registered.
CommandTraits HostScene::probeCommand(const std::string& name) {
  CommandTraits traits;
  const RegisteredCommand* command = state_->findCommand(name);
  if (!command) return traits;
  MPxCommand* object = static_cast<MPxCommand*>(command->creator());
  if (!object) return traits;
  traits.found = true;
  traits.isUndoable = object->isUndoable();
  traits.hasSyntax = object->hasSyntax();
  traits.undoItStatus = object->undoIt();
  traits.redoItStatus = object->redoIt();
  delete object;
  return traits;
}

bool HostScene::hasCommand(const std::string& name) const {
  return state_->findCommand(name) != nullptr;
}

const std::vector<Message>& HostScene::messages() const { return state_->messages; }

const std::vector<CommandRecord>& HostScene::commandLog() const { return state_->commands; }

// Empties the two logs only; injected failures, registered commands and the sink stay.
void HostScene::clearLogs() {
  state_->messages.clear();
  state_->commands.clear();
}

void HostScene::setMessageSink(std::function<void(const Message&)> sink) {
  state_->sink = std::move(sink);
}

void HostScene::injectFailure(HostOperation operation, int skip, int times) {
  // A negative skip counts as 0. Entries add up instead of replacing earlier ones for the same
  // operation; failsNow settles which one fires.
  state_->failures.push_back({operation, std::max(skip, 0), times});
}

void HostScene::clearInjectedFailures() { state_->failures.clear(); }

// Returns copies, so the snapshot does not follow later changes to the mesh.
MeshSnapshot HostScene::readMesh(const std::string& name) const {
  std::string error;
  const int node = resolveUniqueNode(*state_, name, error);
  if (node < 0) badArgument(error);
  const MeshData* mesh = state_->nodes[node]->mesh.get();
  if (!mesh) badArgument(name + " is not a polygon mesh");
  MeshSnapshot snapshot;
  snapshot.name = state_->nodes[node]->name;
  snapshot.positions = mesh->positions;
  snapshot.polygonStarts = mesh->polygonStarts;
  snapshot.cornerVertices = mesh->cornerVertices;
  snapshot.cornerUvIds = mesh->cornerUvIds;
  // Zero-filled first, so corners without a UV, skipped below, read as 0, 0.
  snapshot.cornerUVs.assign(2 * mesh->cornerUvIds.size(), 0.0f);
  for (size_t c = 0; c < mesh->cornerUvIds.size(); ++c) {
    const int uv = mesh->cornerUvIds[c];
    if (uv < 0) continue;
    // Expands shared UVs to one pair per corner. If corner 3 uses UV 5, uvs[10] and uvs[11] go to
    // cornerUVs[6] and cornerUVs[7].
    snapshot.cornerUVs[2 * c] = mesh->uvs[2 * static_cast<size_t>(uv)];
    snapshot.cornerUVs[2 * c + 1] = mesh->uvs[2 * static_cast<size_t>(uv) + 1];
  }
  // Counts stored pairs, so a UV that no corner uses is included.
  snapshot.uvCount = static_cast<int>(mesh->uvs.size() / 2);
  snapshot.edgeCount = mesh->edgeCount;
  snapshot.history = mesh->history;
  return snapshot;
}

}  // namespace mayaHost
