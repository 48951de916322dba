#ifndef PtexWriterTempFile_h
#define PtexWriterTempFile_h

// Scratch file for a writer's encoded blocks. It is unlinked as soon as it is
// created, so it disappears with its handle.

#include "PtexPlatform.h"

#include <string>

PTEX_NAMESPACE_BEGIN

class TempFile {
public:
    TempFile() {}
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Creates the file in $TEMP, else $TMP, else $TMPDIR, else the system's
    // temporary folder; on failure returns false with the error text.
    bool create(std::string& error);

    // Appends `size` bytes and returns the position they start at, or -1.
    FilePos append(const void* data, size_t size);
    // Copies `size` bytes from `pos` to `out`; false on a read or write failure,
    // with `readFailed` telling which.
    bool copyTo(FILE* out, FilePos pos, uint64_t size, bool& readFailed);

private:
    FILE* _fp = nullptr;
    FilePos _end = 0;
    // Whether the stream stands at _end: appends one after another then go
    // out through its buffer, without a seek (which would flush it) each.
    bool _atEnd = true;
};

PTEX_NAMESPACE_END

#endif
