// How the stand-in host turns names into scene nodes.
#pragma once

#include "HostState.h"

#include <string>
#include <vector>

namespace mayaHost {

// A letter or '_', then letters, digits and '_'.
bool isValidNodeName(const std::string& name);

// "|parent|child": the node's absolute path.
std::string nodePath(const HostScene::State& host, int node);

// Every node that `pattern` names, in scene order: a short name (several
// nodes may share it), an absolute path, or a short name with '*' wildcards.
// Anything else names nothing.
std::vector<int> matchNodes(const HostScene::State& host, const std::string& pattern);

// The one node that `name` (a short name or absolute path, no wildcards)
// names; -1 with `error` filled when it names none or several.
int resolveUniqueNode(const HostScene::State& host, const std::string& name, std::string& error);

}  // namespace mayaHost
