/*
 * Scans OBJ text for the first face or vertex statement the mesh could not use. The text scan cuts
 * and counts lines, the line check drops most other statements by their first letter, and what
 * remains is split into words and judged. An empty string means no fault at every level, and no
 * state is kept between calls, so loadObjMesh can run the scan beside the parser.
 */
#include "ObjTextCheck.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace quilt {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of one line, split at blanks.
std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    // Trailing blanks yield no empty word, so "f 1 2 " still counts two corners.
    if (i > start) words.emplace_back(line.substr(start, i - start));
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
  // The whole word must be consumed: "1.5x" stops at the x and fails.
  return end != begin && *end == '\0' && std::isfinite(float(value));
}

std::string wordsFault(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  if (words[0] == "f") {
    const size_t corners = words.size() - 1;
    if (corners >= 3) return "";
    return "a polygon of " + std::to_string(corners) + " corner" + (corners == 1 ? "" : "s") +
           "; every polygon needs at least 3 (leaving it out would renumber the polygons after it)";
  }
  if (words[0] == "v") {
    if (words.size() < 4) return "a vertex needs three coordinates";
    // Words past the third coordinate go unchecked.
    for (size_t k = 1; k <= 3; ++k)
      if (!isFiniteCoordinate(words[k]))
        return "vertex coordinate '" + words[k] + "' is not a finite number";
  }
  return "";
}

}  // namespace

std::string objLineFault(std::string_view line) {
  size_t first = 0;
  while (first < line.size() && isBlank(line[first])) ++first;
  // Spares other lines the word split; vt and vn get through but match no keyword in wordsFault.
  if (first == line.size() || (line[first] != 'f' && line[first] != 'v')) return "";
  return wordsFault(wordsOf(line.substr(first)));
}

std::string objTextFault(const std::string& text) {
  int line = 1;
  size_t begin = 0;
  while (begin < text.size()) {
    // Lines end at "\n", "\r\n" or a lone "\r", as the reader ends them.
    size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string fault = objLineFault(std::string_view(text).substr(begin, end - begin));
    if (!fault.empty()) return "line " + std::to_string(line) + ": " + fault;
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    begin = end + 1;
    ++line;
  }
  return "";
}

}  // namespace quilt
