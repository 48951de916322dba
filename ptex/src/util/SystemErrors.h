#pragma once

// Error texts for failed file operations, in the same words on every system:
// the C library's text for an errno value ("No such file or directory"), as
// the reference library's stdio reports its failures.

#include "PtexPlatform.h"

#include <string>

PTEX_NAMESPACE_BEGIN

std::string errnoText(int error);

#if defined(_WIN32)
// The errno value a Windows error code stands for (EIO for one without a match).
int errnoOfWindowsError(unsigned long code);
#endif

PTEX_NAMESPACE_END
