// Runs the torvex binary as a child process, the way a user's shell would, and collects
// what it leaves: exit code, standard output and standard error. The child gets a session
// of its own, so it has no controlling terminal and its direct console is the standard
// error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torvex::testing {

struct ProcessRun {
  std::vector<std::string> arguments;
  std::string directory;                      // the child's current directory
  std::map<std::string, std::string> environment;  // PATH and HOME have defaults it can replace
  std::string standard_input;
  std::int64_t file_size_limit = -1;          // RLIMIT_FSIZE in bytes; -1 leaves it alone
};

struct ProcessResult {
  int exit_code = -1;  // 128 + signal number when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

/// Runs the program built beside the tests and waits for it.
ProcessResult RunTorvex(const ProcessRun& run);

}  // namespace torvex::testing
