// Runs a program as a child process, the way a user's shell would, and collects what it
// leaves: exit code, standard output and standard error. Unless told otherwise the child gets
// a session of its own, so it has no controlling terminal and torvex's direct console is the
// standard error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torvex::testing {

/// SOURCE_DATE_EPOCH of every whole run: 1994-06-05 UTC, so today's date text is 94/06/05.
inline constexpr char kRunEpoch[] = "770774400";

/// The environment of a reproducible whole run: the date above and a Shift-JIS console.
inline std::map<std::string, std::string> ReproducibleEnvironment() {
  return {{"SOURCE_DATE_EPOCH", kRunEpoch}, {"TORVEX_CONSOLE_ENCODING", "sjis"}};
}

struct ProcessRun {
  std::string program;  // the path of the program; RunTorvex sets it to the torvex binary
  std::vector<std::string> arguments;
  std::string directory;                           // the child's current directory; empty: ours
  std::map<std::string, std::string> environment;  // the child's whole environment
  std::string standard_input;
  std::int64_t file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it alone
  bool own_session = true;            // the child calls setsid() and has no controlling terminal
};

struct ProcessResult {
  int exit_code = -1;  // 128 + signal number when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

/// Runs `run.program` with the standard input fed to it and waits for it to end; the exit
/// code is 127 when the program could not be started and 126 when the directory could not be
/// entered. Both outputs are collected until they close, or until 30 seconds pass with
/// nothing to read or write.
ProcessResult RunProgram(const ProcessRun& run);

/// RunProgram of the torvex binary built beside the tests; PATH and HOME have defaults that
/// `run.environment` can replace.
ProcessResult RunTorvex(const ProcessRun& run);

}  // namespace torvex::testing
