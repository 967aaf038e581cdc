// The command-line options.
#pragma once

#include "platform/host.h"
#include "settings/settings.h"

namespace torvex {

/// Sets the slots from the command-line parameters, the last parameter first.
void ReadOptions(Host& host, Settings& settings);

}  // namespace torvex
