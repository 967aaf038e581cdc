/*
 * Drives a private tmux server by running the tmux client through RunProgram, one command line per
 * call; between calls the object keeps only the client's path, the socket name and an environment
 * built at construction. StartPane has to come before Pane, which addresses the session that
 * StartPane creates. The destructor shuts the server down and removes its socket file.
 */
#include "tests/support/tmux.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <utility>

extern char** environ;

namespace torvex::testing {

// Tries the directories in PATH's order and returns the first match. Empty entries are skipped:
// "/a::/b" tries /a, then /b.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::stringstream directories(path);
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    if (directory.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

namespace {

std::map<std::string, std::string> tmux_environment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without one is left
    // out.
    const std::size_t equals = variable.find('=');
    if (equals != std::string_view::npos) {
      environment.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
  }
  // Inside a user's tmux, TMUX would tie the client to that session's server.
  environment.erase("TMUX");
  // LC_ALL overrides LANG, so it must go for the UTF-8 locale below to count.
  environment.erase("LC_ALL");
  environment["LANG"] = "C.UTF-8";
  return environment;
}

}  // namespace

// In process 4242 the name "tidy" gives the socket torvex-test-4242-tidy. Servers alive together
// in one process need different names.
TmuxServer::TmuxServer(std::string tmux, const std::string& name)
    : tmux_(std::move(tmux)),
      socket_("torvex-test-" + std::to_string(::getpid()) + "-" + name),
      environment_(tmux_environment()) {}

TmuxServer::~TmuxServer() {
  // Asked before the kill, because only a running server can answer. If none runs, the exit code
  // is not 0 and no file is removed.
  const ProcessResult socket_path = Run({"display-message", "-p", "#{socket_path}"});
  Run({"kill-server"});
  std::string path = socket_path.standard_output;
  if (!path.empty() && path.back() == '\n') path.pop_back();
  if (socket_path.exit_code == 0 && !path.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
}

ProcessResult TmuxServer::Run(const std::vector<std::string>& command) const {
  ProcessRun run;
  run.program = tmux_;
  // Naming /dev/null as the configuration keeps the user's own tmux settings out of the test.
  run.arguments = {"-u", "-L", socket_, "-f", "/dev/null"};
  run.arguments.insert(run.arguments.end(), command.begin(), command.end());
  run.environment = environment_;
  run.own_session = false;
  return RunProgram(run);
}

ProcessResult TmuxServer::StartPane(int columns, int rows, const std::string& directory,
                                    const std::string& script,
                                    const std::vector<std::string>& settings) const {
  // The commands go in one client call because a tmux server without sessions may exit, and an
  // option set by an earlier call would go with it. The session is detached (-d), so -x and -y set
  // its size.
  std::vector<std::string> command = {"start-server",
                                      ";",
                                      "set-option",
                                      "-g",
                                      "status",
                                      "off",
                                      ";",
                                      "new-session",
                                      "-d",
                                      "-s",
                                      "torvex",
                                      "-x",
                                      std::to_string(columns),
                                      "-y",
                                      std::to_string(rows),
                                      "-c",
                                      directory};
  std::vector<std::string> environment = {"SOURCE_DATE_EPOCH=" + std::string(kRunEpoch),
                                          "TORVEX_CONSOLE_ENCODING=utf-8", "LANG=C.UTF-8"};
  // The caller's settings come last, so one with the same name as a default replaces it.
  environment.insert(environment.end(), settings.begin(), settings.end());
  for (const std::string& setting : environment) {
    command.push_back("-e");
    command.push_back(setting);
  }
  // Passed as separate arguments, the script and the binary's path need no quoting for another
  // shell.
  command.insert(command.end(), {"/bin/sh", "-c", script, TORVEX_BINARY});
  return Run(command);
}

std::string TmuxServer::Pane(const std::string& format) const {
  // The exit code is dropped; a caller that must notice a failure uses Run.
  std::string line = Run({"display-message", "-p", "-t", "torvex", format}).standard_output;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace torvex::testing
