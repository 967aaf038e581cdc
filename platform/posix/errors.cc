/*
 * Maps errno values to failure numbers in one stateless switch; the writing flag matters only for
 * the errors of a full disk or oversized file and for unlisted ones.
 */
#include "platform/posix/errors.h"

#include <cerrno>

#include "platform/host.h"

namespace torvex {

Failure FailureFromErrno(int error, bool writing) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EFBIG:
    case ENOSPC:
    case EDQUOT:
      return writing ? kDiskFull : kReadFault;
    default:
      return writing ? kWriteFault : kReadFault;
  }
}

}  // namespace torvex
