/*
 * Passes releases through a queue to a single thread that runs them in order. add() starts the
 * thread on first use, and serve() sleeps until there is work or the destructor sets stopping_.
 * The mutex guards the queue and the flag.
 */
#include "BackgroundRelease.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quilt {

namespace {

class ReleasingThread {
 public:
  ~ReleasingThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // False when no thread can be started.
  bool add(std::function<void()>& release) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread(&ReleasingThread::serve, this);
      } catch (const std::system_error&) {
        return false;
      }
    }
    queue_.push_back(std::move(release));
    wake_.notify_one();
    return true;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The queue is checked, not the flag, so what is still waiting at exit runs first.
      if (queue_.empty()) return;  // stopping, with nothing left
      std::function<void()> release = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked so that callers can add during a slow release.
      lock.unlock();
      release();
      // Destroys what the function holds before the lock is taken again.
      release = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
  bool stopping_ = false;
};

}  // namespace

void runRelease(std::function<void()> release) {
  static ReleasingThread releasing;
  if (!releasing.add(release)) release();
}

}  // namespace quilt
