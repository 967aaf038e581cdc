// The command-line options.
#pragma once

#include "platform/host.h"
#include "settings/settings.h"

namespace torvex {

/// The two long options answer before anything else is read, and end the process: the first
/// "--help" or "--version" among the parameters writes the usage screen or "torvex VERSION"
/// to the standard output and ends with exit code 0. Without either it returns; any other
/// parameter beginning with "--" is left to ReadOptions, where its letter "-" does nothing.
void AnswerLongOptions(Host& host);

/// Sets the slots from the command-line parameters, the last parameter first.
void ReadOptions(Host& host, Settings& settings);

}  // namespace torvex
