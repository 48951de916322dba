#include "cache/ReadSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace ReadSection = Ptex::ReadSection;
using Ptex::ShardedRefCount;

// A thread that enters a section, and leaves or enters anew when told.
class SectionThread {
 public:
  SectionThread() : thread_([this] { run(); }) { waitFor(1); }
  ~SectionThread() {
    tell(kQuit);
    thread_.join();
  }
  // Leaves the section it is in and enters another.
  void reenter() {
    tell(kReenter);
    waitFor(2);
  }
  // Leaves its section and stays out.
  void leave() {
    tell(kLeave);
    waitFor(3);
  }

 private:
  enum Order { kNone, kReenter, kLeave, kQuit };

  void run() {
    ReadSection::enter();
    report(1);
    bool inside = true;
    for (;;) {
      const Order order = next();
      if (inside) ReadSection::leave();
      inside = false;
      if (order == kQuit) return;
      if (order == kReenter) {
        ReadSection::enter();
        inside = true;
        report(2);
      } else {
        report(3);
      }
    }
  }
  void tell(Order order) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_ = order;
    changed_.notify_all();
  }
  Order next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return order_ != kNone; });
    const Order order = order_;
    order_ = kNone;
    return order;
  }
  void report(int stage) {
    std::lock_guard<std::mutex> lock(mutex_);
    stage_ = stage;
    changed_.notify_all();
  }
  void waitFor(int stage) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stage_ == stage; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Order order_ = kNone;
  int stage_ = 0;
  std::thread thread_;
};

TEST(ReadSection, GraceWaitsForTheSectionsInFlightOnly) {
  EXPECT_TRUE(ReadSection::Grace().passed());
  SectionThread other;
  ReadSection::Grace grace;
  EXPECT_FALSE(grace.passed());
  EXPECT_FALSE(grace.passed());
  // A section entered after the grace was taken does not hold it up.
  other.reenter();
  EXPECT_TRUE(grace.passed());
  ReadSection::Grace later;
  EXPECT_FALSE(later.passed());
  other.leave();
  EXPECT_TRUE(later.passed());
}

TEST(ReadSection, NestedSectionsEndWithTheOutermost) {
  ReadSection::Grace none;
  {
    ReadSection::Scope outer;
    ReadSection::Grace grace;
    {
      ReadSection::Scope inner;
      ReadSection::Grace deeper;
      EXPECT_FALSE(deeper.passed());
    }
    EXPECT_FALSE(grace.passed());
  }
  EXPECT_TRUE(none.passed());
}

TEST(ReadSection, ASharedSlotWaitsForEverySharer) {
  // More threads than slots of their own: the later ones share slots (each
  // starts once the one before is inside, so the last is a sharer), and a
  // sharer that leaves must not end the grace while another is still inside.
  const int count = ShardedRefCount::kShards + 2 * ShardedRefCount::kSharedShards + 1;
  std::vector<std::unique_ptr<SectionThread>> threads;
  for (int i = 0; i < count; i++) threads.emplace_back(new SectionThread);
  ReadSection::Grace grace;
  EXPECT_FALSE(grace.passed());
  // All but the last leave: the grace waits for the last whatever its slot.
  for (int i = 0; i + 1 < count; i++) threads[size_t(i)]->leave();
  EXPECT_FALSE(grace.passed());
  threads.back()->leave();
  EXPECT_TRUE(grace.passed());
}

TEST(ReadSection, NothingIsFreedWhileAReaderMayHoldIt) {
  // Readers load a published object inside sections and check it; the
  // reclaimer replaces it, waits for a grace and then spoils and frees the
  // old one. A reader that saw a spoiled or freed object (the latter caught
  // by the address sanitizer) shows a grace that ended too soon.
  constexpr uint32_t kIntact = 0x5eed1234;
  struct Box {
    std::atomic<uint32_t> state{kIntact};
  };
  std::atomic<Box*> published{new Box};
  std::atomic<bool> stop{false};
  std::atomic<int> spoiled{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; r++) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        ReadSection::Scope section;
        Box* box = published.load(std::memory_order_acquire);
        for (int i = 0; i < 512; i++)
          if (box->state.load(std::memory_order_relaxed) != kIntact) spoiled.fetch_add(1);
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int replaced = 0;
  for (; replaced < 2000 && std::chrono::steady_clock::now() < deadline; replaced++) {
    Box* old = published.exchange(new Box, std::memory_order_acq_rel);
    ReadSection::Grace grace;
    while (!grace.passed()) std::this_thread::yield();
    old->state.store(0, std::memory_order_relaxed);
    delete old;
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  delete published.load();
  EXPECT_GT(replaced, 100);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(spoiled.load(), 0);
}

}  // namespace
