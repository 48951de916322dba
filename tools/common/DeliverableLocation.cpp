/*
 * Tries the sources of a path in a fixed order and returns the first that applies, without
 * checking that the file is there.
 */
#include "DeliverableLocation.h"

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

}  // namespace

std::string locateDeliverable(const std::string& given, const DeliverableDefaults& defaults,
                              const std::string& buildFolder) {
  if (!given.empty()) return given;
  const char* fromEnvironment = std::getenv(defaults.variable);
  // A variable set to an empty string counts as unset.
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  const fs::path folder = ownFolder();
  std::error_code error;
  // An unknown own folder takes the built path; a comparison that fails yields false and so takes
  // the installed one.
  if (folder.empty() || fs::equivalent(folder, buildFolder, error)) return defaults.builtPath;
  return (folder / defaults.installedPath).lexically_normal().string();
}

}  // namespace quilt
