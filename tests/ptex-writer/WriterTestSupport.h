#ifndef QUILT_TESTS_WRITERTESTSUPPORT_H
#define QUILT_TESTS_WRITERTESTSUPPORT_H

// Shared helpers of the writer tests: scratch paths and re-writing a decoded file.

#include "RawPtexFile.h"

#include <string>

namespace quilt::test {

// A fresh path in a per-process scratch folder (the file does not exist).
std::string scratchPath(const std::string& name);

// Folder of the oracle fixtures (QUILT_ORACLE_DIR overrides the default).
std::string oracleDir();

// Writes the decoded contents of `source` again through PtexWriter: the same
// attributes, modes, meta data (in file order) and full-resolution faces.
bool rewriteRawFile(const RawPtexFile& source, const std::string& path, std::string& error);

} // namespace quilt::test

#endif
