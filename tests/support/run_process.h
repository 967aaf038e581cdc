// Runs a program as a child process, the way a user's shell would, and collects what it
// leaves: exit code, standard output and standard error. Unless told otherwise the child gets
// a session of its own, so it has no controlling terminal and torvex's direct console is the
// standard error. A run can also give the child a standard output that nobody reads, one
// whose reader has gone, or a file such as /dev/full, and send it signals while it runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace torvex::testing {

/// SOURCE_DATE_EPOCH of every whole run: 1994-06-05 UTC, so today's date text is 94/06/05.
inline constexpr char kRunEpoch[] = "770774400";

/// The environment of a reproducible whole run: the date above and a Shift-JIS console.
inline std::map<std::string, std::string> ReproducibleEnvironment() {
  return {{"SOURCE_DATE_EPOCH", kRunEpoch}, {"TORVEX_CONSOLE_ENCODING", "sjis"}};
}

/// Where the child's standard output goes.
enum class OutputTo {
  kCollected,   // a pipe the runner drains as the child writes
  kStalled,     // a pipe nobody reads until the child has ended (then the runner drains it)
  kReaderGone,  // a pipe whose reading end is closed before the child starts
  kFile,        // the file `standard_output_file`
};

struct ProcessRun {
  std::string program;  // the path of the program; RunTorvex sets it to the torvex binary
  std::vector<std::string> arguments;
  std::string directory;                           // the child's current directory; empty: ours
  std::map<std::string, std::string> environment;  // the child's whole environment
  std::string standard_input;
  OutputTo standard_output = OutputTo::kCollected;
  std::string standard_output_file;   // for OutputTo::kFile
  std::string standard_error_file;    // set: the standard error goes to this file, not a pipe
  std::int64_t file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1 leaves it alone
  bool own_session = true;            // the child calls setsid() and has no controlling terminal
  /// Signals sent to the child while it runs: {milliseconds after its start, signal}.
  std::vector<std::pair<int, int>> signals;
  /// A child still running this long after its start is killed (SIGKILL).
  int time_limit_ms = 60000;
};

struct ProcessResult {
  int exit_code = -1;  // 128 + signal number when a signal ended it
  std::string standard_output;
  std::string standard_error;
  int elapsed_ms = 0;   // from the start to the end of the child
  bool killed = false;  // the time limit was reached
};

/// Runs `run.program` with the standard input fed to it and waits for it to end; the exit
/// code is 127 when the program could not be started and 126 when the directory could not be
/// entered. The outputs are collected until they close and the child has ended.
ProcessResult RunProgram(const ProcessRun& run);

/// The program that RunTorvex runs: the torvex binary built beside the tests; with
/// TORVEX_TEST_WINDOWS_EXE set to a torvex.exe, that program under wine; with
/// TORVEX_TEST_WASM set to a torvex.wasm, that module on the page's WASI runtime under Node.
enum class TestedHost { kPosix, kWindows, kWasi };
TestedHost HostUnderTest();

/// RunProgram of the program under test; PATH and HOME have defaults that
/// `run.environment` can replace. Under wine, WINEPREFIX and WINEDEBUG are passed on, with a
/// UTF-8 locale in which wine reads the parameters and the host's names.
ProcessResult RunTorvex(const ProcessRun& run);

}  // namespace torvex::testing
