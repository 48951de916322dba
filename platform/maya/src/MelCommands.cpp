/*
 * Parses and runs a small, fixed set of MEL command texts against the host's meshes. runMelCommand
 * splits the text into words, picks a handler from kCommands by the first word and passes it a
 * CommandContext. The handler checks the exact wording, finds its mesh and consults the failure
 * injection, and only then reads or changes the mesh. Failures show a message through `fail`;
 * findMesh has already shown its own, so handlers just return kNotFound after it.
 */
#include "MelCommands.h"

#include "NameLookup.h"
#include "UvEdits.h"

#include <string>
#include <vector>

namespace mayaHost {
namespace {

// Refers to locals of runMelCommand, so it is valid only during the handler's call. `result` is
// null when the caller wants no integers back.
struct CommandContext {
  HostScene::State& host;
  const std::vector<std::string>& words;
  MIntArray* result;
};

using CommandHandler = MStatus (*)(CommandContext&);

// Only the space character separates words: a run of spaces adds no empty word, while tabs and
// quotes stay part of the word.
std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t begin = 0;
  while (begin < text.size()) {
    if (text[begin] == ' ') {
      ++begin;
      continue;
    }
    size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return words;
}

MStatus fail(HostScene::State& host, const std::string& why, MStatus status = MStatus::kFailure) {
  host.show(MessageKind::commandError, why.c_str());
  return status;
}

// True when the words are exactly `expected`, in that order, plus one more word that is not
// compared.
bool wordsAre(const std::vector<std::string>& words, std::initializer_list<const char*> expected) {
  if (words.size() != expected.size() + 1) return false;  // the node name comes last
  size_t i = 0;
  for (const char* word : expected)
    if (words[i++] != word) return false;
  return true;
}

// The mesh that `name` names, or null after showing why not.
MeshData* findMesh(HostScene::State& host, const char* command, const std::string& name) {
  std::string error;
  const int node = resolveUniqueNode(host, name, error);
  if (node < 0) {
    fail(host, std::string(command) + ": " + error);
    return nullptr;
  }
  // The node keeps ownership of the mesh, and the pointer is null for a node that has none.
  MeshData* mesh = host.nodes[node]->mesh.get();
  if (!mesh) fail(host, std::string(command) + ": " + name + " is not a polygon mesh");
  return mesh;
}

MStatus injected(HostScene::State& host, const char* command) {
  return fail(host, std::string(command) + ": failed (injected failure)");
}

MStatus polyProjection(CommandContext& c) {
  // Flags are matched by position, so the same flags in another order are refused.
  if (!wordsAre(c.words, {"polyProjection", "-type", "Planar", "-ibd", "on", "-md", "b"}))
    return fail(c.host,
                "polyProjection: only \"polyProjection -type Planar -ibd on -md b NODE\" "
                "is supported",
                MStatus::kInvalidParameter);
  MeshData* mesh = findMesh(c.host, "polyProjection", c.words.back());
  if (!mesh) return MStatus::kNotFound;
  // Comes before the projection, so an injected failure leaves the UVs and the history as they
  // were.
  if (c.host.failsNow(HostOperation::polyProjection)) return injected(c.host, "polyProjection");
  projectPlanarUvs(*mesh);
  // The counter belongs to the host, not the mesh, so numbers run on across meshes: after
  // polyPlanarProj1 on one, a projection of another records polyPlanarProj2.
  mesh->history.push_back("polyPlanarProj" + std::to_string(++c.host.projectionNodes));
  return MStatus::kSuccess;
}

MStatus polyEvaluate(CommandContext& c) {
  if (!wordsAre(c.words, {"polyEvaluate", "-edge"}))
    return fail(c.host, "polyEvaluate: only \"polyEvaluate -edge NODE\" is supported",
                MStatus::kInvalidParameter);
  MeshData* mesh = findMesh(c.host, "polyEvaluate", c.words.back());
  if (!mesh) return MStatus::kNotFound;
  if (c.host.failsNow(HostOperation::polyEvaluate)) return injected(c.host, "polyEvaluate");
  // Reports success without appending, so the caller gets an empty array along with a good status.
  if (c.host.failsNow(HostOperation::polyEvaluateEmptyResult)) return MStatus::kSuccess;
  if (c.result) c.result->append(mesh->edgeCount);
  return MStatus::kSuccess;
}

// A decimal integer of at most 10 digits with an optional '-'; false otherwise.
bool parseInt(const std::string& text, long long& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  // Rejects both an empty text and a lone '-'. The limit of 10 digits keeps the sum below far
  // inside long long, though the value may still exceed an int.
  if (i == text.size() || text.size() - i > 10) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  return true;
}

// "NODE.e[a:b]" into its parts.
bool parseEdgeRange(const std::string& word, std::string& node, long long& first, long long& last) {
  // Searches from the end, so the last ".e[" separates the node from the range.
  const size_t open = word.rfind(".e[");
  // The npos test comes first, so back() is never called on an empty word.
  if (open == std::string::npos || word.back() != ']') return false;
  const size_t colon = word.find(':', open);
  if (colon == std::string::npos) return false;
  node = word.substr(0, open);
  // The 3 skips ".e[" and the 2 drops the colon and the bracket. In "cube.e[0:11]" open is 4,
  // colon is 8 and the size is 12, so the parts are substr(7, 1) = "0" and substr(9, 2) = "11".
  return parseInt(word.substr(open + 3, colon - open - 3), first) &&
         parseInt(word.substr(colon + 1, word.size() - colon - 2), last);
}

MStatus polyMapCut(CommandContext& c) {
  std::string node;
  long long first = 0, last = 0;
  // The size is tested first, so words[1] is read only when it exists.
  if (c.words.size() != 2 || c.words[0] != "polyMapCut" ||
      !parseEdgeRange(c.words[1], node, first, last))
    return fail(c.host, "polyMapCut: only \"polyMapCut NODE.e[FIRST:LAST]\" is supported",
                MStatus::kInvalidParameter);
  MeshData* mesh = findMesh(c.host, "polyMapCut", node);
  if (!mesh) return MStatus::kNotFound;
  // Both ends are inclusive: with 12 edges e[0:11] is accepted and e[0:12] is refused. Passing
  // this test also makes the casts to int below lossless, as edgeCount bounds both values.
  if (first < 0 || first > last || last >= mesh->edgeCount)
    return fail(c.host,
                "polyMapCut: edge range e[" + std::to_string(first) + ":" + std::to_string(last) +
                    "] is not within the " + std::to_string(mesh->edgeCount) + " edges of " + node,
                MStatus::kInvalidParameter);
  if (c.host.failsNow(HostOperation::polyMapCut)) return injected(c.host, "polyMapCut");
  cutUvsAlongEdges(*mesh, static_cast<int>(first), static_cast<int>(last));
  mesh->history.push_back("polyMapCut" + std::to_string(++c.host.cutNodes));
  return MStatus::kSuccess;
}

MStatus deleteHistory(CommandContext& c) {
  if (!wordsAre(c.words, {"delete", "-ch"}))
    return fail(c.host, "delete: only \"delete -ch NODE\" is supported",
                MStatus::kInvalidParameter);
  MeshData* mesh = findMesh(c.host, "delete", c.words.back());
  if (!mesh) return MStatus::kNotFound;
  if (c.host.failsNow(HostOperation::deleteHistory)) return injected(c.host, "delete");
  // Only the recorded names go; the UVs that the earlier commands produced stay.
  mesh->history.clear();
  return MStatus::kSuccess;
}

struct CommandEntry {
  const char* name;
  CommandHandler handler;
};

// A new command needs a row here as well as its handler. Each handler checks its own name again,
// so the two spellings must agree.
constexpr CommandEntry kCommands[] = {
    {"polyProjection", polyProjection},
    {"polyEvaluate", polyEvaluate},
    {"polyMapCut", polyMapCut},
    {"delete", deleteHistory},
};

}  // namespace

MStatus runMelCommand(HostScene::State& host, const std::string& text, MIntArray* result) {
  // Cleared before anything can fail, so a failed command never leaves an earlier result behind.
  if (result) result->clear();
  const std::vector<std::string> words = splitWords(text);
  if (words.empty()) return fail(host, "empty command", MStatus::kInvalidParameter);
  for (const CommandEntry& entry : kCommands) {
    if (words[0] != entry.name) continue;
    CommandContext context{host, words, result};
    return entry.handler(context);
  }
  return fail(host, "Cannot find procedure \"" + words[0] + "\"", MStatus::kNotFound);
}

}  // namespace mayaHost
