// One run of the program, from the start-up to the exit code.
#pragma once

#include "platform/host.h"

namespace torvex {

/// The whole run against `host`; ends the process (exit code 0 after a normal run).
[[noreturn]] void Run(Host& host);

}  // namespace torvex
