#include "BackgroundRelease.h"

#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quilt {
namespace {

// Tells, when destroyed, on which thread that happened.
struct Witness {
  std::promise<std::thread::id>* destroyedOn;
  explicit Witness(std::promise<std::thread::id>* p) : destroyedOn(p) {}
  Witness(Witness&& other) noexcept : destroyedOn(other.destroyedOn) {
    other.destroyedOn = nullptr;
  }
  ~Witness() {
    if (destroyedOn) destroyedOn->set_value(std::this_thread::get_id());
  }
};

// What is handed over is destroyed once, on another thread, and every
// release given is run.
TEST(BackgroundRelease, destroysWhatItIsGivenOnceOnAThreadOfItsOwn) {
  std::vector<std::promise<std::thread::id>> destroyed(3);
  std::vector<std::future<std::thread::id>> on;
  for (auto& p : destroyed) on.push_back(p.get_future());
  for (auto& p : destroyed) {
    Witness witness(&p);
    releaseInBackground(std::move(witness));
  }
  for (auto& f : on) EXPECT_NE(f.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace quilt
