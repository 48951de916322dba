// The files a tool writes: never one of its inputs, and never half-written
// over a good one. An output goes to a temporary file in its own folder and
// is renamed into place only once it is complete, so that a full disk or a
// file size limit leaves whatever file was there as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace quilt {

// The entry of `inputs` that `output` names, the same file through any path,
// symbolic or hard link; "" when none does (or `output` does not exist).
std::string inputNamedBy(const std::string& output, const std::vector<std::string>& inputs);

// Makes a write past the process's file size limit fail with EFBIG, which
// the tool reports, instead of ending the process with SIGXFSZ.
void reportOversizeWritesAsErrors();

class ReplacementFile {
 public:
  explicit ReplacementFile(std::string path);
  // Removes the temporary file unless commit() succeeded.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file beside the output. False with the reason.
  bool open(std::string& error);
  // The temporary file, for a writer that opens files by name (it may
  // replace the file there).
  const std::string& temporaryPath() const { return temporary_; }
  // Appends to the temporary file. False when it fails; commit() then fails
  // with the reason.
  bool write(const void* data, size_t size);
  // Closes and flushes the temporary file to the disk and renames it over
  // the output, which keeps the mode of the file it replaces (a new one gets
  // the usual mode for the user's umask). False with the reason; the old
  // output is then untouched.
  bool commit(std::string& error);

 private:
  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
  int writeError_ = 0;  // errno of the first failed write
  bool committed_ = false;
};

// A file of the tool's own in the temporary folder ($TMPDIR, else /tmp), for
// a writer that must seek in its output when the output is a stream such as
// standard output. Removed with the object.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Creates an empty file whose name ends in `suffix`. False with the reason.
  bool open(const std::string& suffix, std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies the file at `path` to `stream`, which messages call `streamName`.
bool copyFileToStream(const std::string& path, FILE* stream, const std::string& streamName,
                      std::string& error);

}  // namespace quilt
