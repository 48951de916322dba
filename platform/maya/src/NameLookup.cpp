/*
 * Finds scene nodes by name in a flat list whose parent indexes form the tree. matchNodes walks a
 * pattern that begins with '|' down the tree one component at a time, and compares any other valid
 * pattern with each node's short name. resolveUniqueNode builds on it and accepts exactly one
 * result, while nodePath goes the other way, from index to path.
 */
#include "NameLookup.h"

#include <algorithm>

namespace mayaHost {
namespace {

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Glob match where '*' stands for any run of characters, including none.
bool globMatches(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Let the star match nothing at first and remember where it stood. On a later mismatch the
      // match resumes just after it, with the star taking one more character: "a*b" on "abcb"
      // first pairs b with the second character, then retries until it reaches the last.
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool isValidPattern(const std::string& pattern) {
  if (pattern.empty()) return false;
  return std::all_of(pattern.begin(), pattern.end(),
                     [](char c) { return isNameChar(c) || c == '*'; });
}

// The node at an absolute path, or -1.
int findByPath(const HostScene::State& host, const std::string& path) {
  int current = -1;  // the world
  size_t begin = 1;
  // Running while begin equals the size gives "|a|" an empty last component, which is refused, as
  // is "|" alone.
  while (begin <= path.size()) {
    const size_t end = std::min(path.find('|', begin), path.size());
    const std::string component = path.substr(begin, end - begin);
    if (!isValidNodeName(component)) return -1;
    int found = -1;
    for (size_t i = 0; i < host.nodes.size(); ++i) {
      const SceneNode& node = *host.nodes[i];
      if (node.parent == current && node.name == component) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) return -1;
    current = found;
    begin = end + 1;
  }
  return current;
}

}  // namespace

bool isValidNodeName(const std::string& name) {
  return !name.empty() && isNameStart(name[0]) && std::all_of(name.begin(), name.end(), isNameChar);
}

std::string nodePath(const HostScene::State& host, int node) {
  std::string path;
  // Climbs from the node to the root, putting each name in front; a negative index gives an empty
  // path.
  for (int n = node; n >= 0; n = host.nodes[n]->parent) path = "|" + host.nodes[n]->name + path;
  return path;
}

std::vector<int> matchNodes(const HostScene::State& host, const std::string& pattern) {
  std::vector<int> found;
  if (!pattern.empty() && pattern[0] == '|') {
    const int node = findByPath(host, pattern);
    if (node >= 0) found.push_back(node);
    return found;
  }
  if (!isValidPattern(pattern)) return found;
  const bool wildcard = pattern.find('*') != std::string::npos;
  for (size_t i = 0; i < host.nodes.size(); ++i) {
    const std::string& name = host.nodes[i]->name;
    if (wildcard ? globMatches(pattern, name) : name == pattern)
      found.push_back(static_cast<int>(i));
  }
  return found;
}

int resolveUniqueNode(const HostScene::State& host, const std::string& name, std::string& error) {
  // An empty or wildcard name skips the search and is reported as matching nothing, even if the
  // wildcard would fit one node.
  const bool plain = !name.empty() && name.find('*') == std::string::npos;
  const std::vector<int> found = plain ? matchNodes(host, name) : std::vector<int>{};
  if (found.size() == 1) return found[0];
  error = found.empty() ? "No object matches name: " + name
                        : "More than one object matches name: " + name;
  return -1;
}

}  // namespace mayaHost
