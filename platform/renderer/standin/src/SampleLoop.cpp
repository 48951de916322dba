// The render threads: every thread takes runs of samples from a shared
// counter until none are left, and shades each with its own state.
#include <algorithm>
#include <atomic>
#include <thread>

#include "StandInState.h"

namespace quilt::renderer {

namespace {

// The fewest samples a thread takes at a time: enough to keep the counter out
// of the way, few enough to share the work evenly at the end.
constexpr size_t kRunLength = 64;
// Runs are larger while much is left: a thread takes 1/(kShare * threads) of
// what remains, as a renderer hands each thread a region of its own, so that
// threads seldom shade neighbouring samples, which mostly fall on one face, at
// the same moment (each would wait for the other's texture reads).
constexpr size_t kShare = 4;

// Claims the next run of samples from `next`: [begin, end), empty when none is left.
void takeRun(std::atomic<size_t>& next, size_t count, unsigned threads, size_t& begin,
             size_t& end) {
  begin = next.load(std::memory_order_relaxed);
  do {
    if (begin >= count) {
      end = begin;
      return;
    }
    end = begin + std::max(kRunLength, (count - begin) / (kShare * threads));
    end = std::min(end, count);
  } while (!next.compare_exchange_weak(begin, end, std::memory_order_relaxed));
}

}  // namespace

SampleLoopResult Renderer::shadeSamples(ShaderLibrary& library, ShaderInstance& instance,
                                        const TexCoord* samples, miColor* colours, size_t count,
                                        unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<size_t> next{0};
  std::atomic<size_t> shaded{0};
  ShaderInstance::Record& record = *instance.record_;

  // The arrays and the count are copied into each thread: read through
  // references they would share a cache line with the counters on this
  // stack, which every fetch_add takes away from the other threads.
  auto renderThread = [&next, &shaded, &library, &record, samples, colours, count,
                       threads](int thread) {
    size_t done = 0;
    for (;;) {
      size_t begin, end;
      takeRun(next, count, threads, begin, end);
      if (begin == end) break;
      for (size_t i = begin; i < end; ++i) {
        miVector texCoord{samples[i].u, samples[i].v, 0.0f};
        if (library.callShade(record, &texCoord, colours[i], thread)) ++done;
      }
    }
    shaded.fetch_add(done, std::memory_order_relaxed);
  };

  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(renderThread, static_cast<int>(t));
  renderThread(0);
  for (std::thread& thread : pool) thread.join();

  SampleLoopResult result;
  result.shaded = shaded.load();
  result.failed = count - result.shaded;
  return result;
}

}  // namespace quilt::renderer
