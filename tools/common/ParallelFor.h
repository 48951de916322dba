// Runs tasks 0..taskCount-1 on a pool of threads that take the next task as
// they finish one, so uneven tasks still keep every thread busy.
#pragma once

#include <functional>

namespace quilt {

// 0 threads: one per core. Returns the number of threads used.
int parallelFor(int taskCount, int threads, const std::function<void(int task, int thread)>& run);

int defaultThreadCount();

}  // namespace quilt
