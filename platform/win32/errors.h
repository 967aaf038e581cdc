// Windows only: the failure number that a Windows error code carries.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace torvex {

/// 2, 3, 4 and 5 are Windows' own codes, as on DOS; an invalid name or drive is 3; a sharing
/// or lock violation and a name that exists are 5; a full disk is 101 on a write; a drive not
/// ready 152, a write-protected one 150; any other error 100 on a read and 29 on a write.
Failure FailureFromWin32(std::uint32_t error, bool writing);

}  // namespace torvex
