#pragma once

// Which shard of a sharded counter a thread uses. Indices are handed out lowest
// free first and given back when their thread ends, so threads running at the
// same time get distinct shards while there are no more of them than shards.
// (Numbering threads as they start instead would, over a renderer's many
// short-lived thread pools, soon give two running threads the same shard, and
// the two would then fight over its cache line on every count.)

#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

// An index in [0, shards) for the calling thread, which calls this once and
// keeps the answer; shards is at most 64 and the same on every call. Beyond
// `shards` running threads, indices are shared round robin; `shared`, when given,
// tells whether this one is.
int takeShardIndex(int shards, bool* shared = nullptr);

// Indices currently held by running threads (for tests).
int shardIndicesInUse();

PTEX_NAMESPACE_END
