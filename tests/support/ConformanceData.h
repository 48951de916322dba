#pragma once
// The conformance set: Ptex files written by the reference library with the
// answers it gives for them. The repository carries it as an archive that the
// build unpacks into the build folder; QUILT_ORACLE_DIR names another folder.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quilt::conformance {

inline std::filesystem::path dataDir() {
  const char* dir = std::getenv("QUILT_ORACLE_DIR");
  return (dir && *dir) ? std::filesystem::path(dir)
                       : std::filesystem::path(QUILT_ORACLE_DEFAULT_DIR);
}

// Path of one file of the set. A missing file throws with its name, so that the
// test using it fails saying what is missing instead of reading nothing.
inline std::string dataFile(const std::string& fileName) {
  const std::filesystem::path path = dataDir() / fileName;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw std::runtime_error("conformance file missing: " + path.string() +
                             " (the build unpacks the set; QUILT_ORACLE_DIR overrides the folder)");
  return path.string();
}

// A fixture's .ptx file by its name, e.g. "grid_u8_rgb".
inline std::string fixtureFile(const std::string& name) { return dataFile(name + ".ptx"); }

// NAME of every NAME<suffix> in the set, sorted; empty when the folder is missing
// (a test that needs the list checks that it is not empty, so this never throws
// while tests are being registered).
inline std::vector<std::string> namesWithSuffix(const std::string& suffix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir(), error)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > suffix.size() &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quilt::conformance
