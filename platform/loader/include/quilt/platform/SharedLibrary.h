// How the stand-in hosts load a shared library and find names in it, as the
// real hosts do: dlopen and dlsym on POSIX systems, LoadLibrary and
// GetProcAddress on Windows.
#pragma once

#include <cstddef>
#include <string>

namespace quilt::platform {

// The file name ending of a loadable library: ".so", or ".dll" on Windows.
extern const char* const kLibrarySuffix;

// Loads the library at `path` with every reference resolved now and its
// names kept to itself. Null when it cannot be loaded; `error` then says why.
void* loadLibrary(const std::string& path, std::string& error);
void unloadLibrary(void* library);

// The address of the exported `name` in `library`, or null.
void* findName(void* library, const char* name);

// The bytes at `address`, a data name exported by `library`, that belong to
// it: on POSIX systems the size its symbol records; on Windows, whose export
// tables record no sizes, the rest of the image section it lies in. 0 when
// that is unknown.
size_t exportedDataSize(void* library, const void* address);

#ifdef _WIN32
// The running program's own module handle, in which GetProcAddress finds
// what the program exports.
void* programHandle();
#endif

// The folder of the program or library that holds `address`.
std::string folderOf(const void* address);

// The name part of a path (after the last '/', or on Windows '/' or '\').
std::string fileNameOf(const std::string& path);

}  // namespace quilt::platform
