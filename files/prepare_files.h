// The input and output files of a run.
#pragma once

#include "platform/host.h"
#include "settings/settings.h"
#include "text/text_file.h"

namespace torvex {

/// Names and opens the input log (`InFile`, for reading) and the output log (`OutFile`, for
/// writing), with a console line for each; a failure ends the process.
void PrepareFiles(Host& host, Settings& settings, TextFile& InFile, TextFile& OutFile);

}  // namespace torvex
