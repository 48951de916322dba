/*
 * Wraps the Linux membarrier system call. The first call of available() registers the process,
 * which the kernel requires before heavyFence() may issue the expedited command; elsewhere
 * registration reports false and heavyFence() compiles to nothing.
 */
#include "AsymmetricFence.h"

#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#define PTEX_HAVE_MEMBARRIER 1
#endif

#include <atomic>
#include <cstdlib>

PTEX_NAMESPACE_BEGIN

namespace AsymmetricFence {

namespace {

#if defined(PTEX_HAVE_MEMBARRIER)
long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

bool registerWithSystem() {
  const long commands = membarrier(MEMBARRIER_CMD_QUERY);
  // The query returns a bit mask of supported commands, or a negative value where the call itself
  // is missing.
  if (commands < 0 || !(commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
  return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}
#else
bool registerWithSystem() { return false; }
#endif

}  // namespace

bool available() {
  // A function-local static is initialised once, even when threads race to get here.
  static const bool registered = registerWithSystem();
  return registered;
}

void heavyFence() {
#if defined(PTEX_HAVE_MEMBARRIER)
  // Registered, so it cannot fail; were it to, nothing would be ordered.
  if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) std::abort();
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace AsymmetricFence

PTEX_NAMESPACE_END
