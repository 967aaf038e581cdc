// The input and output files of a run: the input log (read in place or from its backup),
// the output name, the free space of the output drive, and the output opened new or for
// appending.
#pragma once

#include "platform/host.h"
#include "runtime/text_file.h"
#include "settings/settings.h"

namespace torvex {

/// Names and opens the input log (`InFile`, for reading, from its backup with -B) and the
/// output log (`OutFile`, for writing), with their console lines; a log whose line ends are
/// LF alone is read with LF ending lines too. A log or an ID list written in UTF-8 stops the
/// run before the backup rename. Every stop writes its message and ends through the usage
/// screen.
void PrepareFiles(Host& host, Settings& settings, TextFile& InFile, TextFile& OutFile);

}  // namespace torvex
