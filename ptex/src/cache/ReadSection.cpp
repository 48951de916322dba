#include "ReadSection.h"

PTEX_NAMESPACE_BEGIN

namespace ReadSection {

Slot gSlots[kSlots];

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
