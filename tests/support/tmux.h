// A tmux server of a test's own, for tests that run the real program on a real terminal: a
// pane of it is the terminal, and tmux reads back what the pane shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_process.h"

namespace torvex::testing {

/// The full path of `name` in one of PATH's directories; empty when none holds it.
std::string FindOnPath(const std::string& name);

/// A tmux server on a socket no other test or user shares, with our environment less TMUX
/// and LC_ALL and with LANG=C.UTF-8; the server and its socket are gone when the object is.
class TmuxServer {
 public:
  /// `tmux` is its path; `name` makes the socket's name with the process's ID.
  TmuxServer(std::string tmux, const std::string& name);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  /// Runs one tmux command line against this server; -u: the client speaks UTF-8.
  ProcessResult Run(const std::vector<std::string>& command) const;
  /// Starts the session "torvex": one pane of `columns` x `rows` in `directory`, the status
  /// line off before it exists (so the pane has the whole window from the start), running
  /// /bin/sh -c `script` with torvex as $0 in the environment of a reproducible run with a
  /// UTF-8 console and the `settings` ("NAME=value") added. tmux's answer.
  ProcessResult StartPane(int columns, int rows, const std::string& directory,
                          const std::string& script,
                          const std::vector<std::string>& settings = {}) const;
  /// One line that tmux formats for the pane of the session "torvex", without its line end.
  std::string Pane(const std::string& format) const;

 private:
  std::string tmux_;
  std::string socket_;
  std::map<std::string, std::string> environment_;
};

}  // namespace torvex::testing
