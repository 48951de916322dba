// The one place that knows how the system finds a function by name in a
// loaded module: GetProcAddress on Windows, dlsym elsewhere.
#pragma once

namespace quilt::shade {

// The address of `name` in `module`, or null when it is not found. A null
// module is still searched as the system allows: on POSIX that is the
// process's global scope; on Windows the lookup fails.
void* lookUpSymbol(void* module, const char* name);

// The system's error code for the last failed lookup on this thread:
// GetLastError() on Windows. POSIX loaders report failures as text only, so
// there it is always 0.
int lastLookUpError();

}  // namespace quilt::shade
