#pragma once
// A fresh folder for a test's files under the system's temporary folder, the
// same way on every system: a name with a random part, made only if nothing
// has it yet (as mkdtemp, which Windows lacks, does). It is removed with
// everything in it when the object goes.

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quilt::test {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "quilt-test-") : path_(make(prefix)) {}
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  static std::string make(const std::string& prefix) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "%08x%08x", unsigned(entropy()), unsigned(entropy()));
      const std::filesystem::path folder =
          std::filesystem::temp_directory_path() / (prefix + suffix);
      std::error_code error;
      if (std::filesystem::create_directory(folder, error)) return folder.string();
    }
    throw std::runtime_error("cannot make a scratch folder for " + prefix);
  }

  std::string path_;
};

}  // namespace quilt::test
