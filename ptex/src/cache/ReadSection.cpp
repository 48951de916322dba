#include "ReadSection.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

PTEX_NAMESPACE_BEGIN

namespace ReadSection {

Slot gSlots[kSlots];
std::atomic<int> gThrottling{0};

namespace {

// The longest a section start waits for a throttling reclaimer, and how long
// starts then go on unthrottled: a section that stays open that long is no short
// pause, and every lookup waiting on it would be slowed beyond use.
constexpr auto kLongestWait = std::chrono::milliseconds(50);
constexpr auto kUnthrottledAfterWait = std::chrono::milliseconds(1);

std::mutex gReclaimersMutex;
std::vector<Reclaimer*> gReclaimers;  // under gReclaimersMutex
std::atomic<int64_t> gUnthrottledUntil{0};

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void startThrottling(Reclaimer* reclaimer) {
  std::lock_guard<std::mutex> lock(gReclaimersMutex);
  if (std::find(gReclaimers.begin(), gReclaimers.end(), reclaimer) == gReclaimers.end())
    gReclaimers.push_back(reclaimer);
  gThrottling.store(int(gReclaimers.size()), std::memory_order_release);
}

void stopThrottling(Reclaimer* reclaimer) {
  std::lock_guard<std::mutex> lock(gReclaimersMutex);
  gReclaimers.erase(std::remove(gReclaimers.begin(), gReclaimers.end(), reclaimer),
                    gReclaimers.end());
  gThrottling.store(int(gReclaimers.size()), std::memory_order_release);
}

void waitWhileThrottled() {
  // Inside a section already, the thread may hold data the grace waits for.
  if (inside() || nowNs() < gUnthrottledUntil.load(std::memory_order_relaxed)) return;
  const int64_t deadline =
      nowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kLongestWait).count();
  while (gThrottling.load(std::memory_order_acquire) != 0) {
    {
      // Reclaimers only try their own locks here, so none can wait for this one.
      std::lock_guard<std::mutex> lock(gReclaimersMutex);
      gReclaimers.erase(std::remove_if(gReclaimers.begin(), gReclaimers.end(),
                                       [](Reclaimer* r) { return !r->reclaimWaiting(); }),
                        gReclaimers.end());
      gThrottling.store(int(gReclaimers.size()), std::memory_order_release);
    }
    if (gThrottling.load(std::memory_order_acquire) == 0) return;
    const int64_t now = nowNs();
    if (now >= deadline) {
      gUnthrottledUntil.store(
          now + std::chrono::duration_cast<std::chrono::nanoseconds>(kUnthrottledAfterWait).count(),
          std::memory_order_relaxed);
      return;
    }
    std::this_thread::yield();
  }
}

Grace::Grace() {
  if (AsymmetricFence::available()) {
    AsymmetricFence::heavyFence();
  } else {
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer does not model fences (GCC refuses them under it).
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  }
  for (int i = 0; i < kSlots; i++) {
    seen_[i] = gSlots[i].word.load(std::memory_order_seq_cst);
    if (depthOf(seen_[i]) != 0) waiting_ |= uint64_t(1) << i;
  }
}

bool Grace::passed() {
  for (int i = 0; waiting_ >> i; i++) {
    if (!((waiting_ >> i) & 1u)) continue;
    const uint64_t now = gSlots[i].word.load(std::memory_order_acquire);
    if (depthOf(now) == 0 || (now >> 32) != (seen_[i] >> 32)) waiting_ &= ~(uint64_t(1) << i);
  }
  return waiting_ == 0;
}

}  // namespace ReadSection

PTEX_NAMESPACE_END
