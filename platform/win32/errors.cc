/*
 * Sorts Windows error codes into failure numbers with one stateless switch, in which `writing`
 * matters only for a full disk and for codes not listed.
 */
#include "platform/win32/errors.h"

#include <windows.h>

#include "platform/host.h"

namespace torvex {

Failure FailureFromWin32(std::uint32_t error, bool writing) {
  switch (error) {
    // Rename takes this result alone to mean that the new name is free, so another code moved here
    // would let a rename go ahead.
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kAccessDenied;
    case ERROR_NOT_SAME_DEVICE:
      return kNotSameDevice;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_NOT_READY:
      return kDriveNotReady;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return writing ? kDiskFull : kReadFault;
    // Even ERROR_SUCCESS ends here: call this only after a failure, as it never gives kOk.
    default:
      return writing ? kWriteFault : kReadFault;
  }
}

}  // namespace torvex
