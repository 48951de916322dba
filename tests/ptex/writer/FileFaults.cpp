/*
 * Lowers the process's file size limit for the life of an object, and replaces fsync and rename
 * with functions that log the call before passing it to the next definition the dynamic linker
 * finds. One mutex guards the shared log, and readers get a copy of it. The rename switch is a
 * separate atomic that keeps its value until it is set again.
 */
#include "FileFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace quilt::test {

FileSizeLimit::FileSizeLimit(long long bytes) {
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  soft_ = (long long)limit.rlim_cur;
  hard_ = (long long)limit.rlim_max;
  // Ignored before the limit drops, because the default action of SIGXFSZ ends the process.
  previousHandler_ = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit moves; lowering the hard one could not be undone without privileges.
  limit.rlim_cur = rlim_t(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit;
  limit.rlim_cur = rlim_t(soft_);
  limit.rlim_max = rlim_t(hard_);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previousHandler_);
}

namespace fileCalls {
namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& entries() {
  static std::vector<std::string> all;
  return all;
}

std::atomic<bool> renamesFail{false};

void record(const std::string& entry) {
  std::lock_guard<std::mutex> lock(logMutex());
  entries().push_back(entry);
}

std::string pathOf(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof(target) - 1);
  return n > 0 ? std::string(target, size_t(n)) : "fd " + std::to_string(fd);
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

std::vector<std::string> log() {
  std::lock_guard<std::mutex> lock(logMutex());
  return entries();
}

void clearLog() {
  std::lock_guard<std::mutex> lock(logMutex());
  entries().clear();
}

void failRenames(bool fail) { renamesFail = fail; }

}  // namespace fileCalls

}  // namespace quilt::test

extern "C" int fsync(int fd) {
  // Looked up once. RTLD_NEXT skips this definition, which would otherwise call itself.
  static auto real = quilt::test::fileCalls::next<int (*)(int)>("fsync");
  quilt::test::fileCalls::record("fsync " + quilt::test::fileCalls::pathOf(fd));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real = quilt::test::fileCalls::next<int (*)(const char*, const char*)>("rename");
  // Logged before the switch is tested, so a failed rename is in the log too.
  quilt::test::fileCalls::record(std::string("rename ") + from + " " + to);
  if (quilt::test::fileCalls::renamesFail) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}
