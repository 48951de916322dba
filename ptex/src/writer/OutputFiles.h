#pragma once

// The few file system operations the writers need beyond stdio, in one place:
// making the temporary file a new file is written to before it replaces the old
// one, the scratch file, forcing data to the disk, replacing a file in one step,
// cutting a file back, and positioning a stream with 64-bit offsets.
// OutputFilesPosix.cpp implements them for POSIX systems, OutputFilesWindows.cpp
// for Windows; OutputFiles.cpp holds what both share.

#include "PtexPlatform.h"

#include <stdio.h>

#include <memory>
#include <string>

PTEX_NAMESPACE_BEGIN

// Creates a new, empty file in the folder of `target`, named after it with a
// suffix nobody can predict, opened for writing; never an existing file and never
// through a link. On failure returns null and sets `why` (the system's text);
// `tempPath` names the file made (or the last name tried).
FILE* createFileBeside(const std::string& target, std::string& tempPath, std::string& why);

// Creates a scratch file for reading and writing in the temporary folder ($TEMP,
// else $TMP, else $TMPDIR, else the system's), removed as soon as it is made: it
// goes with its handle. `tempPath` names it as made (or tried); on failure returns
// null and sets `why`.
FILE* createScratchFile(std::string& tempPath, std::string& why);

// Storage for a stream's buffer; it must outlive the stream.
using StreamBuffer = std::unique_ptr<char[]>;

// Gives a stream just opened a 1 MB buffer, held in `buffer`, so that a file's
// blocks go out in a few large writes rather than one or two per block (a C
// library may ignore the size asked for a buffer it allocates itself). Without
// the memory for one, the stream keeps its own.
void bufferStream(FILE* fp, StreamBuffer& buffer);

// Writes the stream's buffer out and waits until the system has it on the disk.
bool flushToDisk(FILE* fp);

// Puts `from` in the place of `target` in one step: `target` is the old file or
// the new one, never neither. On failure sets `why`.
bool replaceFile(const std::string& from, const std::string& target, std::string& why);

// Cuts the file back to `length` bytes.
bool truncateFile(FILE* fp, FilePos length);

// Removes the file if it is there.
void removeFile(const std::string& path);

// fseek and ftell with 64-bit offsets, on every system (files may pass 2 GB).
int seekFile(FILE* fp, FilePos offset, int whence);
FilePos tellFile(FILE* fp);

// What the system files share.
namespace OutputFileParts {
// Eight letters or digits from the system's random source, so that no other
// process can place a file or a link under the name first.
std::string unpredictableSuffix();
// The folder for scratch files: $TEMP, else $TMP, else $TMPDIR, else `fallback`.
std::string scratchFolder(const char* fallback);
}  // namespace OutputFileParts

PTEX_NAMESPACE_END
