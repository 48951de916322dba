// Replays, through the fuzz targets' own bodies, every input that once broke
// a target (tests/fuzz/regressions/<target>/) and the seed inputs. A broken
// rule aborts with the input's name; a fault shows under the sanitizer builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"
#include "FuzzFailure.h"
#include "MemoryInputHandler.h"
#include "SeedCorpus.h"
#include "TextureReadThrough.h"

namespace quilt::fuzz {
namespace {

namespace fs = std::filesystem;

using FuzzBody = int (*)(const uint8_t*, size_t);

// A missing folder gives an empty list, so a target with no saved inputs still runs its seeds.
// Sorting keeps the replay order stable.
std::vector<fs::path> savedInputs(const std::string& target) {
  const fs::path folder = fs::path(QUILT_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / target;
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replay(FuzzBody body, const std::string& name, const std::vector<uint8_t>& bytes) {
  // Only the pointer is kept, so it is cleared again below before the string behind it can go
  // away.
  setFuzzInputName(name.c_str());
  // A broken rule aborts the whole test program inside the body; this check covers only the return
  // value.
  EXPECT_EQ(body(bytes.data(), bytes.size()), 0) << name;
  setFuzzInputName(nullptr);
}

// The name also selects the folder of saved inputs. Seeds are held as a function, so they are made
// when the test runs and not while it is registered.
struct Target {
  const char* name;
  FuzzBody body;
  std::vector<SeedInput> (*seeds)();
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// Gives readerSeeds the signature that Target needs. It uses EXPECT because ASSERT cannot be used
// in a function that returns a value; after an error the list is empty.
std::vector<SeedInput> readerSeedsOrFail() {
  std::string error;
  std::vector<SeedInput> seeds = readerSeeds(error);
  EXPECT_TRUE(error.empty()) << error;
  return seeds;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, SavedInputsAndSeedsRunWithoutFault) {
  for (const fs::path& file : savedInputs(GetParam().name))
    replay(GetParam().body, file.string(), bytesOf(file));
  for (const SeedInput& seed : GetParam().seeds())
    replay(GetParam().body, "seed " + seed.name, seed.bytes);
}

INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         ::testing::Values(Target{"reader", fuzzReaderOne, readerSeedsOrFail},
                                           Target{"sample", fuzzSampleOne, sampleSeeds}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FuzzSeeds, ReaderSeedsReadThroughEveryPartWithoutProblems) {
  std::string error;
  // The list includes the damaged seeds, so those too must open and yield texels and filter
  // results without a problem.
  const auto seeds = readerSeeds(error);
  ASSERT_TRUE(error.empty()) << error;
  // The read-through reaches texels, filters and meta data of a sound file.
  for (const SeedInput& seed : seeds) {
    MemoryInputHandler files;
    files.add(seed.name, seed.bytes.data(), seed.bytes.size());
    PtexCache* cache = PtexCache::create(1, 0, false, &files);
    Ptex::String text;
    PtexTexture* texture = cache->get(seed.name.c_str(), text);
    ASSERT_NE(texture, nullptr) << seed.name << ": " << text.c_str();
    const ReadReport report = readThrough(texture, ReadLimits());
    // Asked before the release below, while the texture is still held.
    const bool hasMeta = texture->getMetaData()->numKeys() > 0;
    texture->release();
    cache->release();
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(report.problems.empty()) << seed.name << ": " << report.problems.front();
    EXPECT_GT(report.texels, 0) << seed.name;
    EXPECT_GT(report.filterEvals, 0) << seed.name;
    // Works both ways: values must be read when the file has keys, and none when it has no keys.
    EXPECT_EQ(report.metaValues > 0, hasMeta) << seed.name;
  }
}

}  // namespace
}  // namespace quilt::fuzz
