/*
 * Writes outputs so that a failure leaves the old file in place, and handles scratch files and
 * stream copies. A ReplacementFile is used in the order open(), write(), commit(): the first write
 * error is kept in the object, so a caller may ignore write()'s result and learn the reason from
 * commit(). The destructors unlink what was not committed. System errors travel through errno into
 * a message for the caller.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quilt {

namespace {

// Keeps the trailing slash, so folder and name join directly: "out/a.png" gives "out/", and
// "a.png" gives "", which leaves the temporary file in the working directory.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode the output gets: that of the file it replaces, else what a newly
// created file gets under the user's umask.
mode_t outputMode(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  // The umask can be read only by setting it, so the second call puts it back. With a umask of 022
  // a new file gets 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string failure(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// Makes the file's data durable before it replaces anything.
bool syncToDisk(const std::string& path) {
  // Opened again by name, since a writer may have put another file at the temporary path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // close() may change errno, and commit() reads it as the cause.
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

}  // namespace

std::string inputNamedBy(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return "";
  for (const std::string& input : inputs) {
    struct stat in;
    // Device and inode together identify a file however it is reached. Inputs that are empty or
    // cannot be examined are passed over.
    if (!input.empty() && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
      return input;
  }
  return "";
}

void reportOversizeWritesAsErrors() { std::signal(SIGXFSZ, SIG_IGN); }

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {}

ReplacementFile::~ReplacementFile() {
  if (descriptor_ >= 0) close(descriptor_);
  // temporary_ is still empty when open() failed, so nothing is unlinked then.
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

bool ReplacementFile::open(std::string& error) {
  std::string pattern = folderOf(path_) + "." + nameOf(path_) + ".XXXXXX.tmp";
  // The 4 is the length of ".tmp"; mkstemps fills in the six X's before it, in place. Sharing the
  // output's folder lets rename() work within one file system.
  descriptor_ = mkstemps(pattern.data(), 4);
  if (descriptor_ < 0) {
    error = failure(path_, errno);
    return false;
  }
  temporary_ = pattern;
  return true;
}

bool ReplacementFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // write() may take fewer bytes than asked, so the loop continues from where it stopped. After an
  // error, later calls write nothing.
  while (size > 0 && writeError_ == 0) {
    const ssize_t written = descriptor_ >= 0 ? ::write(descriptor_, bytes, size) : -1;
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      writeError_ = written < 0 && descriptor_ >= 0 ? errno : EBADF;
      break;
    }
    bytes += written;
    size -= size_t(written);
  }
  return writeError_ == 0;
}

bool ReplacementFile::commit(std::string& error) {
  // Holds the first failure: the steps after it are skipped, except that the descriptor is closed
  // regardless. Syncing and setting the mode come before the rename, so the output's name never
  // points at unfinished data.
  int cause = writeError_;
  if (descriptor_ >= 0 && close(descriptor_) != 0 && !cause) cause = errno;
  descriptor_ = -1;
  if (!cause && !syncToDisk(temporary_)) cause = errno;
  if (!cause && chmod(temporary_.c_str(), outputMode(path_)) != 0) cause = errno;
  if (!cause && std::rename(temporary_.c_str(), path_.c_str()) != 0) cause = errno;
  if (cause) {
    error = failure(path_, cause);
    return false;
  }
  committed_ = true;
  return true;
}

ScratchFile::~ScratchFile() {
  if (!path_.empty()) unlink(path_.c_str());
}

bool ScratchFile::open(const std::string& suffix, std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/quilt-XXXXXX" + suffix;
  const int descriptor = mkstemps(pattern.data(), int(suffix.size()));
  if (descriptor < 0) {
    error = "cannot make a temporary file " + pattern + ": " + std::strerror(errno);
    return false;
  }
  // Only the name is kept; the file stays, empty, for a writer to open by path.
  close(descriptor);
  path_ = pattern;
  return true;
}

bool copyFileToStream(const std::string& path, FILE* stream, const std::string& streamName,
                      std::string& error) {
  const std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
    if (std::fwrite(buffer, 1, got, stream) != got) {
      error = failure(streamName, errno);
      return false;
    }
  }
  // fread() returns 0 both at the end and on an error, so the two are told apart here.
  if (std::ferror(in.get())) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Buffered bytes may fail only when flushed, so success is not reported before this.
  if (std::fflush(stream) != 0) {
    error = failure(streamName, errno);
    return false;
  }
  return true;
}

}  // namespace quilt
