#pragma once

// Per-thread clean-up that runs when a thread ends, on Windows. There a C++
// thread_local's destructor cannot be relied on to see the thread's variables:
// with MinGW's emulated thread-local storage the storage is freed before those
// destructors run, and a thread_local read then gives a fresh, zeroed copy. A
// fiber-local slot instead hands its callback the value the thread stored, so
// the value itself must lead to whatever is to be given back.

#if defined(_WIN32)

#include <windows.h>

#include "PtexVersion.h"

PTEX_NAMESPACE_BEGIN

class ThreadEndSlot {
 public:
  explicit ThreadEndSlot(PFLS_CALLBACK_FUNCTION onThreadEnd) : index_(FlsAlloc(onThreadEnd)) {}
  // Freeing the slot runs the callback for the values threads still hold, so
  // that no thread calls into a library unloaded meanwhile.
  ~ThreadEndSlot() {
    if (index_ != FLS_OUT_OF_INDEXES) FlsFree(index_);
  }
  ThreadEndSlot(const ThreadEndSlot&) = delete;
  ThreadEndSlot& operator=(const ThreadEndSlot&) = delete;

  // False when the system had no slot to give: the values then stay with
  // their threads.
  bool set(void* value) { return index_ != FLS_OUT_OF_INDEXES && FlsSetValue(index_, value); }
  void* get() const { return index_ != FLS_OUT_OF_INDEXES ? FlsGetValue(index_) : nullptr; }

 private:
  DWORD index_;
};

PTEX_NAMESPACE_END

#endif
