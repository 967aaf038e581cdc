// The usage screen, through which every early stop of a run ends.
#pragma once

#include "platform/host.h"

namespace torvex {

/// Writes the usage screen, shows the cursor and ends the process with exit code 1.
[[noreturn]] void ShowUsage(Host& host);
/// The same, ending with `exit_code` (0 when the screen was asked for with --help).
[[noreturn]] void ShowUsage(Host& host, int exit_code);

}  // namespace torvex
