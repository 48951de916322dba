// Frees large buffers on a thread of its own. Giving a few hundred megabytes
// back to the system takes milliseconds in a process that has run many
// threads (each unmapping interrupts every CPU that ran one of them); the
// caller need not wait for it.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quilt {

// Runs `release` on the releasing thread, started at the first call and
// ended, once every release given it has run, when the process exits. Runs it
// here when no thread can be started.
void runRelease(std::function<void()> release);

// Takes `value` over and destroys it on the releasing thread.
template <typename T>
void releaseInBackground(T&& value) {
  auto owned = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
  runRelease([owned = std::move(owned)]() mutable { owned.reset(); });
}

}  // namespace quilt
