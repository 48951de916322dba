// Damaged files: every fixture (our own writer's kinds and the oracle's files)
// cut at every 64-byte boundary and with seeded random byte flips. Each damaged
// copy is fetched from a cache through an in-memory input handler and read
// through completely. It must either be refused with an error text, or give a
// texture whose every read and filter returns defined values, that reports
// what it meets with texts naming the file and is still served after; nothing
// may crash, hang (a watchdog ends the process naming the case) or take memory
// the file does not hold (the heap cap ends it likewise).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCap.h"
#include "ConformanceData.h"
#include "MemoryInputHandler.h"
#include "SeedTextures.h"
#include "TextureReadThrough.h"

namespace quilt::ptexreader {

// The fuzz suite's readers from memory and seed textures.
using namespace quilt::fuzz;

namespace {

namespace fs = std::filesystem;

constexpr const char* kPath = "damaged.ptx";
constexpr size_t kCutStep = 64;
constexpr int kFlipCases = 150;  // per fixture
constexpr size_t kCacheMemory = 1 << 20;
// No case of these fixtures needs more than a few megabytes: a damaged size
// field is the only way past these.
constexpr AllocationLimits kHeapCap = {size_t(64) << 20, size_t(256) << 20};
constexpr auto kCaseDeadline = std::chrono::seconds(20);
constexpr size_t kMaxReportedFailures = 10;

ReadLimits damageReadLimits() {
  ReadLimits limits;
  limits.maxFaces = 64;
  limits.maxTexels = 1 << 19;
  limits.filteredFaces = 2;
  return limits;
}

// ---- fixtures -------------------------------------------------------------------

struct Fixture {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<Fixture> seedFixtures() {
  std::string error;
  std::vector<Fixture> fixtures;
  for (SeedTexture& seed : writeSeedTextures(error))
    fixtures.push_back({"ours_" + seed.name, std::move(seed.bytes)});
  if (!error.empty()) ADD_FAILURE() << "cannot write our fixtures: " << error;
  return fixtures;
}

std::vector<std::string> oracleNames() {
  std::vector<std::string> names;
  for (const std::string& name : conformance::namesWithSuffix(".ptx"))
    names.push_back("oracle_" + name);
  return names;
}

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const Fixture& f : seedFixtures()) names.push_back(f.name);
  for (const std::string& name : oracleNames()) names.push_back(name);
  return names;
}

bool loadFixture(const std::string& name, Fixture& fixture) {
  if (name.rfind("oracle_", 0) == 0) {
    std::ifstream in(conformance::fixtureFile(name.substr(7)), std::ios::binary);
    fixture = {name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>())};
    return !fixture.bytes.empty();
  }
  for (Fixture& f : seedFixtures())
    if (f.name == name) return (fixture = std::move(f)), true;
  return false;
}

// ---- one damaged copy -----------------------------------------------------------

struct Damage {
  std::string label;
  std::vector<uint8_t> bytes;
};

// Counts the errors reported after open, and those that do not say where: an
// empty text, or one that does not name the file.
class CountingErrors : public PtexErrorHandler {
 public:
  void reportError(const char* error) override {
    count.fetch_add(1, std::memory_order_relaxed);
    if (!error || !strstr(error, kPath)) unnamed.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<int> count{0};
  std::atomic<int> unnamed{0};
};

struct Tally {
  std::atomic<int64_t> cases{0}, opened{0}, refused{0}, texels{0}, filterEvals{0}, readErrors{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  int64_t failureCount = 0;

  void fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failures.size() < kMaxReportedFailures) failures.push_back(text);
    failureCount++;
  }
};

void readDamaged(const Damage& damage, Tally& tally) {
  MemoryInputHandler files;
  files.add(kPath, damage.bytes.data(), damage.bytes.size());
  CountingErrors errors;
  PtexCache* cache = PtexCache::create(4, kCacheMemory, false, &files, &errors);
  Ptex::String error;
  PtexTexture* texture = cache->get(kPath, error);
  if (!texture) {
    tally.refused++;
    if (error.empty()) tally.fail(damage.label + ": refused without an error text");
  } else {
    tally.opened++;
    const ReadReport report = readThrough(texture, damageReadLimits());
    texture->release();
    tally.texels += report.texels;
    tally.filterEvals += report.filterEvals;
    for (const std::string& problem : report.problems) tally.fail(damage.label + ": " + problem);
    // Damage stays with the faces it is in: the texture is still served.
    Ptex::String again;
    if (PtexTexture* still = cache->get(kPath, again))
      still->release();
    else
      tally.fail(damage.label + ": the texture is gone after reading it (" +
                 std::string(again.c_str()) + ")");
  }
  cache->release();
  tally.readErrors += errors.count.load();
  if (errors.unnamed.load())
    tally.fail(damage.label + ": an error reported without naming the file");
  tally.cases++;
}

// ---- running many -----------------------------------------------------------------

// Reads cases 0..count-1, made on demand, on a few threads; a case that takes
// longer than the deadline ends the process with its label.
class SweepRunner {
 public:
  SweepRunner(size_t count, std::function<Damage(size_t)> make)
      : count_(count), make_(std::move(make)) {}

  void run(Tally& tally) {
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    workers_ = std::vector<Worker>(threads);
    std::atomic<bool> done{false};
    std::thread watchdog([&] { watch(done); });
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) pool.emplace_back([&, t] { work(workers_[t], tally); });
    for (std::thread& thread : pool) thread.join();
    done = true;
    watchdog.join();
  }

 private:
  struct Worker {
    std::atomic<int64_t> startedAt{0};  // steady-clock nanoseconds; 0 between cases
    std::atomic<const char*> label{nullptr};
  };

  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void work(Worker& worker, Tally& tally) {
    for (size_t i = next_++; i < count_; i = next_++) {
      const Damage damage = make_(i);
      worker.label = damage.label.c_str();
      worker.startedAt = now();
      setAllocationContext(damage.label.c_str());
      readDamaged(damage, tally);
      setAllocationContext(nullptr);
      worker.startedAt = 0;
      worker.label = nullptr;
    }
  }

  void watch(const std::atomic<bool>& done) {
    const int64_t deadline =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kCaseDeadline).count();
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (Worker& w : workers_) {
        const int64_t started = w.startedAt.load();
        const char* label = w.label.load();
        if (started && label && now() - started > deadline) {
          fprintf(stderr, "reading %s takes over %lld s: stopped\n", label,
                  (long long)kCaseDeadline.count());
          fflush(stderr);
          abort();
        }
      }
    }
  }

  const size_t count_;
  std::function<Damage(size_t)> make_;
  std::atomic<size_t> next_{0};
  std::vector<Worker> workers_;
};

std::string describe(const Tally& t) {
  char text[256];
  snprintf(text, sizeof(text),
           "%lld cases: %lld opened, %lld refused; %lld texels read, %lld filter evaluations, %lld "
           "read errors reported",
           (long long)t.cases.load(), (long long)t.opened.load(), (long long)t.refused.load(),
           (long long)t.texels.load(), (long long)t.filterEvals.load(),
           (long long)t.readErrors.load());
  return text;
}

void expectNoFailures(Tally& tally, const std::string& fixture) {
  std::string text;
  for (const std::string& f : tally.failures) text += "\n  " + f;
  EXPECT_EQ(tally.failureCount, 0)
      << fixture << ": " << tally.failureCount << " failures, the first:" << text;
  EXPECT_GT(tally.cases.load(), 0);
  printf("%s: %s; heap peak %zu bytes, largest block %zu\n", fixture.c_str(),
         describe(tally).c_str(), peakLiveBytes(), largestAllocation());
}

// ---- the sweeps ---------------------------------------------------------------------

class DamageSweep : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loadFixture(GetParam(), fixture)) << "cannot load fixture " << GetParam();
    armAllocationCap(kHeapCap);
  }
  void TearDown() override { disarmAllocationCap(); }

  Fixture fixture;
};

TEST_P(DamageSweep, EveryCutAtA64ByteBoundaryIsRefusedOrReadsDefinedValues) {
  const std::vector<uint8_t>& whole = fixture.bytes;
  const size_t cuts = (whole.size() + kCutStep - 1) / kCutStep;
  // Case `cuts` is the whole file: it must open and read without a problem.
  Tally tally;
  SweepRunner(cuts + 1, [&](size_t i) {
    const size_t length = std::min(i * kCutStep, whole.size());
    char label[160];
    snprintf(label, sizeof(label), "%s cut to %zu of %zu bytes", fixture.name.c_str(), length,
             whole.size());
    return Damage{label,
                  std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length))};
  }).run(tally);
  expectNoFailures(tally, fixture.name);
  EXPECT_GT(tally.opened.load(), 0) << "not even the whole file opened";
}

TEST_P(DamageSweep, SeededByteFlipsAreRefusedOrReadDefinedValues) {
  const std::vector<uint8_t>& whole = fixture.bytes;
  const uint32_t seed = uint32_t(std::hash<std::string>()(fixture.name));
  Tally tally;
  SweepRunner(kFlipCases, [&](size_t i) {
    // One to four bytes replaced; half of them within the headers and section
    // tables at the front, where a byte changes how everything else is read.
    std::mt19937 random(seed + uint32_t(i) * 7919u);
    Damage damage{fixture.name + " with bytes", whole};
    const int flips = 1 + int(random() % 4);
    for (int f = 0; f < flips; f++) {
      const size_t span = (random() % 2) ? std::min<size_t>(whole.size(), 512) : whole.size();
      const size_t at = random() % span;
      const uint8_t value = uint8_t(random());
      damage.bytes[at] = value;
      damage.label += " " + std::to_string(at) + "=" + std::to_string(value);
    }
    return damage;
  }).run(tally);
  expectNoFailures(tally, fixture.name);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The sweep covers the conformance set, not only our own writer's files.
TEST(DamageSweepFixtures, IncludeTheConformanceSet) {
  EXPECT_FALSE(oracleNames().empty()) << "no .ptx files in " << conformance::dataDir();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DamageSweep, ::testing::ValuesIn(fixtureNames()), testName);

}  // namespace
}  // namespace quilt::ptexreader
