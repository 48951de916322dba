// quilt-fuzz-seeds: writes the fuzzers' seed inputs into FOLDER/reader and
// FOLDER/sample.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "SeedCorpus.h"

namespace {

// Builds both seed sets in memory and saves each seed as one file. main generates the reader seeds
// first and stops on an error text before any folder is created, then hands each set to writeAll,
// which ends at the first failure. The exit status is 0 on success or help, 1 when generating or
// writing fails and 2 for a wrong command line.
void usage(FILE* out) {
  fputs(
      "usage: quilt-fuzz-seeds FOLDER\n"
      "\n"
      "Writes the seed inputs of the fuzz targets: FOLDER/reader holds small Ptex\n"
      "files of several kinds made with our writer, FOLDER/sample runs of shading\n"
      "samples over the sample fuzzer's fixed textures. Existing files of the same\n"
      "names are replaced; nothing else in FOLDER is touched.\n",
      out);
}

bool writeAll(const std::filesystem::path& folder,
              const std::vector<quilt::fuzz::SeedInput>& inputs) {
  std::error_code error;
  // An existing folder is no error here, so the tool can run again over its own output.
  std::filesystem::create_directories(folder, error);
  if (error) {
    fprintf(stderr, "quilt-fuzz-seeds: cannot make %s: %s\n", folder.c_str(),
            error.message().c_str());
    return false;
  }
  for (const auto& input : inputs) {
    const std::filesystem::path path = folder / input.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.bytes.data()),
              std::streamsize(input.bytes.size()));
    if (!out) {
      fprintf(stderr, "quilt-fuzz-seeds: cannot write %s\n", path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    usage(stdout);
    return 0;
  }
  // An empty name is refused because joining it with "reader" would give a path in the current
  // directory.
  if (argc != 2 || argv[1][0] == '\0') {
    usage(stderr);
    return 2;
  }
  std::string error;
  const auto reader = quilt::fuzz::readerSeeds(error);
  if (!error.empty()) {
    fprintf(stderr, "quilt-fuzz-seeds: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path folder(argv[1]);
  // A failure in the reader set leaves the sample set unwritten.
  if (!writeAll(folder / "reader", reader) ||
      !writeAll(folder / "sample", quilt::fuzz::sampleSeeds()))
    return 1;
  printf("quilt-fuzz-seeds: %zu reader and %zu sample seeds in %s\n", reader.size(),
         quilt::fuzz::sampleSeeds().size(), folder.c_str());
  return 0;
}
