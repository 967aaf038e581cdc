// The configuration file TORVEX.CFG: lines "[" key "=" value, keys F I O L h C D A R.
#pragma once

#include "platform/host.h"
#include "runtime/text_file.h"
#include "settings/settings.h"
#include "text/bounded_text.h"

namespace torvex {

/// Empties every slot, takes the -C directory into CommentFlag, and fills the slots from
/// TORVEX.CFG (in the -C directory, else the current directory, else along PATH), or
/// writes the not-found notice; `InFile` is left closed.
void LoadConfigFile(Host& host, Settings& settings, TextFile& InFile);

/// Applies one line of the configuration file; lines that are no setting change nothing. A
/// line that fills a long line may have been cut: the path it gives names no file.
void ApplyConfigLine(Settings& settings, const LongLine& line);

}  // namespace torvex
