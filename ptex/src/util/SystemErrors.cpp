/*
 * Turns operating system failure codes into errno values and those values into readable text. On
 * Windows a system code is looked up in a fixed table first, and the errno value it gives can then
 * be passed to errnoText() for the wording.
 */
#include "util/SystemErrors.h"

#include <errno.h>

#include <system_error>

PTEX_NAMESPACE_BEGIN

std::string errnoText(int error) { return std::generic_category().message(error); }

#if defined(_WIN32)

int errnoOfWindowsError(unsigned long code) {
  static const struct {
    unsigned long windows;
    int posix;
  } kCodes[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_NAME, ENOENT},
      {ERROR_BAD_PATHNAME, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES},
      {ERROR_WRITE_PROTECT, EACCES},
      {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_ALREADY_EXISTS, EEXIST},
      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC},
      {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_INVALID_PARAMETER, EINVAL},
      {ERROR_NEGATIVE_SEEK, EINVAL},
      {ERROR_INVALID_HANDLE, EBADF},
  };
  for (const auto& entry : kCodes)
    if (entry.windows == code) return entry.posix;
  // A code outside the table ends here, and so does 0 (success), so call this only once an
  // operation is known to have failed.
  return EIO;
}

#endif

PTEX_NAMESPACE_END
