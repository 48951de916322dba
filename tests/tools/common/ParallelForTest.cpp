#include "ParallelFor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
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

// Every task runs once, on a thread numbered below the count returned, call
// after call (the pool's threads serve them all), also when a task makes a
// call of its own and when two threads call at once.
TEST(ParallelFor, everyTaskRunsOnceOnANumberedThreadWhoeverCalls) {
  const auto check = [](int tasks, int threads) {
    std::vector<std::atomic<int>> ran(size_t(tasks) + 1);
    std::atomic<int> badThread{0};
    std::atomic<int> used{0};
    used = parallelFor(tasks, threads, [&](int task, int thread) {
      ++ran[size_t(task)];
      if (thread < 0 || thread >= std::max(threads, 1)) ++badThread;
    });
    int once = 0;
    for (int t = 0; t < tasks; ++t) once += ran[size_t(t)] == 1;
    EXPECT_EQ(once, tasks) << tasks << " tasks on " << threads << " threads";
    EXPECT_EQ(ran[size_t(tasks)], 0);
    EXPECT_EQ(badThread, 0);
    EXPECT_GE(used, 1);
    EXPECT_LE(used, std::max(1, std::min(tasks, threads)));
  };
  for (int round = 0; round < 3; ++round)
    for (int threads : {1, 2, 7, 16})
      for (int tasks : {0, 1, 5, 300}) check(tasks, threads);

  std::atomic<int> inner{0};
  parallelFor(6, 4, [&](int, int) { parallelFor(10, 3, [&](int, int) { ++inner; }); });
  EXPECT_EQ(inner, 60);

  std::thread other([&] {
    for (int round = 0; round < 20; ++round) check(50, 4);
  });
  for (int round = 0; round < 20; ++round) check(50, 5);
  other.join();
}

// A task that throws on the calling thread (thread 0): the call ends once the
// other threads are done, and the next call still runs every task. The other
// threads hold their first task until then, so the caller surely gets one.
TEST(ParallelFor, anExceptionOnTheCallingThreadLeavesThePoolUsable) {
  std::atomic<bool> thrown{false};
  EXPECT_THROW(parallelFor(64, 4,
                           [&](int, int thread) {
                             if (thread == 0) {
                               thrown = true;
                               throw std::runtime_error("task failed");
                             }
                             while (!thrown) std::this_thread::yield();
                           }),
               std::runtime_error);
  std::atomic<int> after{0};
  parallelFor(64, 4, [&](int, int) { ++after; });
  EXPECT_EQ(after, 64);
}

}  // namespace
}  // namespace quilt
