// The configuration file.
#pragma once

#include "platform/host.h"
#include "settings/settings.h"
#include "text/text_file.h"

namespace torvex {

/// Empties every slot and fills them from the configuration file when there is one;
/// `InFile` is left closed.
void LoadConfigFile(Host& host, Settings& settings, TextFile& InFile);

}  // namespace torvex
