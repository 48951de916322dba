// The render threads: every thread takes runs of samples from a shared
// counter until none are left, and shades each with its own state.
#include <algorithm>
#include <atomic>
#include <thread>

#include "StandInState.h"

namespace quilt::renderer {

namespace {

// Samples a thread takes at a time: enough to keep the counter out of the
// way, few enough to share the work evenly at the end.
constexpr size_t kRunLength = 64;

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
  auto renderThread = [&next, &shaded, &library, &record, samples, colours, count](int thread) {
    size_t done = 0;
    for (;;) {
      const size_t begin = next.fetch_add(kRunLength, std::memory_order_relaxed);
      if (begin >= count) break;
      const size_t end = std::min(count, begin + kRunLength);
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
