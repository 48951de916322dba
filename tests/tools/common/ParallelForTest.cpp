#include "ParallelFor.h"

#include <sched.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace quilt {
namespace {

// Narrows this process's CPU affinity to its first `count` CPUs for a scope.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(int count) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      CPU_SET(cpu, &narrowed);
      ++kept;
    }
    sched_setaffinity(0, sizeof narrowed, &narrowed);
  }
  ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

TEST(ParallelFor, theDefaultThreadCountFollowsTheCpusTheProcessMayUse) {
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const int usable = CPU_COUNT(&cpus);
  EXPECT_EQ(defaultThreadCount(), usable);
  {
    const NarrowedAffinity one(1);
    EXPECT_EQ(defaultThreadCount(), 1);
    std::atomic<int> ran{0};
    EXPECT_EQ(parallelFor(8, 0, [&ran](int, int) { ++ran; }), 1);
    EXPECT_EQ(ran, 8);
  }
  if (usable >= 2) {
    const NarrowedAffinity two(2);
    EXPECT_EQ(defaultThreadCount(), 2);
  }
  EXPECT_EQ(defaultThreadCount(), usable);
}

}  // namespace
}  // namespace quilt
