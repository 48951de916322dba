/*
 * Settles the path of each deliverable by taking the first source that has one. findDeliverables
 * works out once where the program runs from, then calls chosen() for each file with that same
 * answer, so the defaults all come from one place, while an option or variable can still redirect
 * a single file.
 */
#include "DeliverableLocations.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quilt {

namespace {

namespace fs = std::filesystem;

// The program's folder, or "" when the system does not tell.
fs::path ownFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self.parent_path();
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  // Compares the folders themselves, not their spelling, so a symbolic link to the build folder
  // matches. An error, such as a build folder that does not exist, counts as different.
  std::error_code error;
  return fs::equivalent(a, b, error);
}

struct Defaults {
  const char* builtPath;      // absolute, in the build tree
  const char* installedPath;  // relative to the installed program's folder
};

std::string chosen(const std::string& given, const char* variable, const Defaults& defaults,
                   bool inBuildTree, const fs::path& folder) {
  if (!given.empty()) return given;
  const char* fromEnvironment = std::getenv(variable);
  // A variable set to nothing is treated as unset.
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  // An unknown program folder also leads here, since the installed path needs a folder to start
  // from.
  if (inBuildTree || folder.empty()) return defaults.builtPath;
  // Folder "/x/bin" with "../lib/a.so" gives "/x/lib/a.so"; this works on the text alone and does
  // not check that the file exists.
  return (folder / defaults.installedPath).lexically_normal().string();
}

}  // namespace

DeliverableLocations findDeliverables(const DeliverableLocations& given) {
  const fs::path folder = ownFolder();
  const bool inBuildTree = !folder.empty() && sameFolder(folder, QUILT_PREVIEW_BUILD_FOLDER);
  DeliverableLocations found;
  found.plugin = chosen(given.plugin, "QUILT_TILER_PLUGIN",
                        {QUILT_PREVIEW_BUILT_PLUGIN, QUILT_PREVIEW_INSTALLED_PLUGIN}, inBuildTree, folder);
  found.shader = chosen(given.shader, "QUILT_SHADE_LIBRARY",
                        {QUILT_PREVIEW_BUILT_SHADER, QUILT_PREVIEW_INSTALLED_SHADER}, inBuildTree, folder);
  found.declaration =
      chosen(given.declaration, "QUILT_SHADE_DECLARATION",
             {QUILT_PREVIEW_BUILT_DECLARATION, QUILT_PREVIEW_INSTALLED_DECLARATION}, inBuildTree, folder);
  return found;
}

}  // namespace quilt
