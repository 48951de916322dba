#include "ParallelFor.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quilt {

namespace {

// Threads started at the first call that wants them and kept for every later
// one: starting a dozen threads costs milliseconds here, and a tool's phases
// would each pay it again.
class ThreadPool {
 public:
  ~ThreadPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Runs work(0) here and work(1) .. work(n - 1) on the pool's threads, and
  // returns n, the threads used (at most `threads`; fewer when no more could
  // be started). 0, with nothing run, while the pool serves another call: one
  // from inside a task, or from another thread at the same time.
  int run(int threads, const std::function<void(int)>& work) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    threads = std::min(threads, startWorkers(threads - 1) + 1);
    work_ = &work;
    wanted_ = threads;
    running_ = threads - 1;
    ++job_;
    lock.unlock();
    wake_.notify_all();
    std::exception_ptr failure;
    try {
      work(0);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    done_.wait(lock, [this] { return running_ == 0; });
    work_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    return threads;
  }

 private:
  // Starts workers up to `count` (mutex_ held); returns how many there are.
  int startWorkers(int count) {
    try {
      while (int(workers_.size()) < count)
        workers_.emplace_back(&ThreadPool::serve, this, int(workers_.size()) + 1, job_);
    } catch (const std::system_error&) {
      // No more threads now: the work goes on the ones there are.
    }
    return int(workers_.size());
  }

  void serve(int thread, uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
      if (thread >= wanted_) continue;
      const std::function<void(int)>& work = *work_;
      lock.unlock();
      work(thread);
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  std::mutex busy_;  // held through a run
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;  // workers_[i] is thread i + 1
  const std::function<void(int)>* work_ = nullptr;
  int wanted_ = 0;   // threads 0 .. wanted_ - 1 take part in the current job
  int running_ = 0;  // workers still on it
  uint64_t job_ = 0;
  bool stopping_ = false;
};

ThreadPool& threadPool() {
  static ThreadPool pool;
  return pool;
}

// Threads of their own for a call the pool cannot take.
int runOnNewThreads(int threads, const std::function<void(int)>& work) {
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  std::exception_ptr failure;
  try {
    work(0);
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return threads;
}

}  // namespace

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
  const std::function<void(int)> work = [&](int thread) {
    for (int task = next.fetch_add(1); task < taskCount; task = next.fetch_add(1))
      run(task, thread);
  };
  if (threads == 1) {
    work(0);
    return 1;
  }
  const int used = threadPool().run(threads, work);
  return used > 0 ? used : runOnNewThreads(threads, work);
}

}  // namespace quilt
