#include "ObjTextCheck.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quilt {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of one line, split at blanks.
std::vector<std::string> wordsOf(const std::string& text, size_t begin, size_t end) {
  std::vector<std::string> words;
  size_t i = begin;
  while (i < end) {
    while (i < end && isBlank(text[i])) ++i;
    const size_t start = i;
    while (i < end && !isBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A coordinate as the reader stores it: a single-precision float, so 1e39
// is as infinite as "inf".
bool isFiniteCoordinate(const std::string& word) {
  const char* begin = word.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(begin, &end);
  return end != begin && *end == '\0' && std::isfinite(float(value));
}

std::string lineFault(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  if (words[0] == "f") {
    const size_t corners = words.size() - 1;
    if (corners >= 3) return "";
    return "a polygon of " + std::to_string(corners) + " corner" + (corners == 1 ? "" : "s") +
           "; every polygon needs at least 3 (leaving it out would renumber the polygons after it)";
  }
  if (words[0] == "v") {
    if (words.size() < 4) return "a vertex needs three coordinates";
    for (size_t k = 1; k <= 3; ++k)
      if (!isFiniteCoordinate(words[k]))
        return "vertex coordinate '" + words[k] + "' is not a finite number";
  }
  return "";
}

}  // namespace

std::string objTextFault(const std::string& text) {
  int line = 1;
  size_t begin = 0;
  while (begin < text.size()) {
    // Lines end at "\n", "\r\n" or a lone "\r", as the reader ends them.
    size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    size_t first = begin;
    while (first < end && isBlank(text[first])) ++first;
    if (first < end && (text[first] == 'f' || text[first] == 'v')) {
      const std::string fault = lineFault(wordsOf(text, first, end));
      if (!fault.empty()) return "line " + std::to_string(line) + ": " + fault;
    }
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    begin = end + 1;
    ++line;
  }
  return "";
}

}  // namespace quilt
