// POSIX only: the host a run works against, set up once at the start of the process.
#pragma once

#include "platform/host.h"

namespace torvex {

/// Builds the drive map from TORVEX_DRIVES and the current directory, binds the direct
/// console in the encoding the environment asks for, installs the signal handlers and arms
/// the break. The objects live until the process ends.
Host& StartPosixHost(int argc, char** argv);

}  // namespace torvex
