#pragma once

// Platform layer: the C headers the Ptex API has always made available, the file
// position type, and small locking/atomic helpers used inside the library.
// Only the C headers are part of the documented API; the helpers are internal.

#include "PtexInt.h"
#include "PtexVersion.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32) || defined(_WINDOWS) || defined(_MSC_VER)
#include <malloc.h>
#include <windows.h>
#else
#include <alloca.h>
#include <pthread.h>
#endif

#include <atomic>
#include <mutex>

PTEX_NAMESPACE_BEGIN

typedef int64_t FilePos;

// A plain (non-recursive) mutex. It spins briefly before it sleeps: the library
// holds its mutexes for short steps, and on many threads a thread put to sleep
// and woken for each such step cost more than the step (reading faces of one
// texture on 15 threads spent a tenth of its time so).
class Mutex {
 public:
  Mutex() {}
  void lock() {
    for (int i = 0; i < kSpins; i++) {
      if (mutex_.try_lock()) return;
      relax();
    }
    mutex_.lock();
  }
  bool trylock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  static constexpr int kSpins = 100;
  static void relax() {
#if defined(_WIN32)
    YieldProcessor();
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::mutex mutex_;
};

// A lock for very short sections, spinning instead of sleeping.
class SpinLock {
 public:
  SpinLock() {}
  void lock() {
    while (flag_.test_and_set(std::memory_order_acquire)) {}
  }
  bool trylock() { return !flag_.test_and_set(std::memory_order_acquire); }
  void unlock() { flag_.clear(std::memory_order_release); }

 private:
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

// Holds a lock for the lifetime of the scope.
template <class T>
class AutoLock {
 public:
  explicit AutoLock(T& m) : m_(m) { m_.lock(); }
  ~AutoLock() { m_.unlock(); }

 private:
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;
  T& m_;
};

typedef AutoLock<Mutex> AutoMutex;
typedef AutoLock<SpinLock> AutoSpin;

// Atomic helpers on plain integers and pointers (sequentially consistent).
#if defined(__GNUC__) || defined(__clang__)
template <typename T>
inline T AtomicAdd(volatile T* target, T value) {
  return __atomic_add_fetch(target, value, __ATOMIC_SEQ_CST);
}

template <typename T>
inline T AtomicIncrement(volatile T* target) {
  return __atomic_add_fetch(target, T(1), __ATOMIC_SEQ_CST);
}

template <typename T>
inline T AtomicDecrement(volatile T* target) {
  return __atomic_sub_fetch(target, T(1), __ATOMIC_SEQ_CST);
}

template <typename T>
inline bool AtomicCompareAndSwap(T volatile* target, T oldvalue, T newvalue) {
  return __atomic_compare_exchange_n(target, &oldvalue, newvalue, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

template <typename T>
inline void AtomicStore(T volatile* target, T value) {
  __atomic_store_n(target, value, __ATOMIC_SEQ_CST);
}
#endif

inline void PtexMemoryFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

PTEX_NAMESPACE_END
