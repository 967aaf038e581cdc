// The usage screen, through which every early stop of a run ends.
#pragma once

#include "platform/host.h"

namespace torvex {

/// Writes the usage screen, shows the cursor and ends the process with exit code 1.
[[noreturn]] void ShowUsage(Host& host);
/// The same, ending with `exit_code` (0 when the screen was asked for with --help).
[[noreturn]] void ShowUsage(Host& host, int exit_code);

/// The stop for a file written in UTF-8, which the program would take for Shift-JIS: the
/// line that names the file (`name` as the run shows it) and says so, the line that says how
/// to convert it, then the usage screen; exit code 1.
[[noreturn]] void RefuseUtf8File(Host& host, ByteView name);

}  // namespace torvex
