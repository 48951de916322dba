#pragma once

// A store-load fence split between a frequent side and a rare one. Where the
// system can make every running thread of the process execute a full memory
// barrier (Linux: membarrier, private expedited), the frequent side needs only
// to keep the compiler from reordering, and the rare side pays for both with
// heavyFence(). Elsewhere, and under ThreadSanitizer (which does not model the
// system's barrier), available() is false and callers keep their atomic
// read-modify-writes.

#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

namespace AsymmetricFence {

// Fixed for the process: decided (and registered with the system) on the first
// call, which every caller of either side waits for.
bool available();

// Orders every running thread's earlier stores before its later loads, as seen
// by the caller; for use only where available() is true.
void heavyFence();

}  // namespace AsymmetricFence

PTEX_NAMESPACE_END
