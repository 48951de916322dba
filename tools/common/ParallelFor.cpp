#include "ParallelFor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quilt {

int defaultThreadCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

int parallelFor(int taskCount, int threads, const std::function<void(int task, int thread)>& run) {
  if (threads <= 0) threads = defaultThreadCount();
  threads = std::max(1, std::min(threads, taskCount));
  std::atomic<int> next{0};
  auto work = [&](int thread) {
    for (int task = next.fetch_add(1); task < taskCount; task = next.fetch_add(1))
      run(task, thread);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  return threads;
}

}  // namespace quilt
