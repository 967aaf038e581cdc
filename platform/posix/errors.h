// POSIX only: the failure number that a host error carries.
#pragma once

#include "platform/host.h"

namespace torvex {

/// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR 5, EFBIG/ENOSPC/EDQUOT on a
/// write 101; any other error 100 on a read and 29 on a write.
Failure FailureFromErrno(int error, bool writing);

}  // namespace torvex
