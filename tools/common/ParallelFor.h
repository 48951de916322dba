// Runs tasks 0..taskCount-1 on a pool of threads that take the next task as
// they finish one, so uneven tasks still keep every thread busy. The pool's
// threads are started once and serve every later call; a call made while the
// pool is busy (from inside a task, or from another thread) gets threads of
// its own.
#pragma once

#include <functional>

namespace quilt {

// 0 threads: defaultThreadCount(). Returns the number of threads used.
int parallelFor(int taskCount, int threads, const std::function<void(int task, int thread)>& run);

// One thread for each CPU the process may run on (its affinity mask, which a
// container, taskset or a batch system may narrow), not for each CPU of the machine.
int defaultThreadCount();

}  // namespace quilt
