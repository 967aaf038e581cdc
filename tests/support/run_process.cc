/*
 * Forks a child with its three standard streams redirected, then runs one poll loop that feeds its
 * input, drains its outputs, sends timed signals and enforces the time limit until the child is
 * reaped and its pipes have closed. RunTorvex sits on top: it copies the run, adds default
 * variables and, by the host that the test's own environment selects, puts wine or Node in front
 * before it calls RunProgram. In the loop a descriptor of -1 means closed, and poll skips negative
 * ones, so closing a stream also takes it out of the loop.
 */
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace torvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_since(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Resets the caller's variable through the reference, so a second call does nothing instead of
// closing a number the system may have given out again.
void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Appends what the descriptor holds now; false at its end (the descriptor is then closed).
bool drain_pipe(int& fd, std::string& into) {
  char buffer[65536];
  // One read per call is enough: poll reports the pipe again while bytes are left.
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // An interrupted or empty read leaves the pipe open; other errors count as its end.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  close_if_open(fd);
  return false;
}

}  // namespace

ProcessResult RunProgram(const ProcessRun& run) {
  // A child that ends before it has read its input must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe");
  }
  // Closed before the fork, so that no copy of the reading end survives in the child.
  if (run.standard_output == OutputTo::kReaderGone) close_if_open(out_pipe[0]);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : run.environment) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into env_strings, which must be complete first, as growth could move its
  // strings.
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argument_strings = {run.program};
  argument_strings.insert(argument_strings.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argument_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    if (run.own_session) setsid();
    dup2(in_pipe[0], 0);
    if (run.standard_output == OutputTo::kFile) {
      const int file = open(run.standard_output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      // 125 tells a redirection file that could not be opened from 126 and 127 below. _exit skips
      // the exit handlers and stream buffers copied from the test process.
      if (file < 0) _exit(125);
      dup2(file, 1);
      close(file);
    } else {
      dup2(out_pipe[1], 1);
    }
    if (!run.standard_error_file.empty()) {
      const int file = open(run.standard_error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (file < 0) _exit(125);
      dup2(file, 2);
      close(file);
    } else {
      dup2(err_pipe[1], 2);
    }
    // The child must not keep in_pipe[1], or its own standard input would never reach an end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
    if (run.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                         static_cast<rlim_t>(run.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Comes after the redirections, so relative output files are resolved from the test's
    // directory, but a relative program path from the new one.
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent's copies of the child's ends must go, as an output pipe reaches its end only when
  // no writer is left.
  close(in_pipe[0]);
  close_if_open(out_pipe[1]);
  close_if_open(err_pipe[1]);
  // Nothing will arrive on a pipe replaced by a file; -1 lets the loop count it as finished.
  if (run.standard_output == OutputTo::kFile) close_if_open(out_pipe[0]);
  if (!run.standard_error_file.empty()) close_if_open(err_pipe[0]);

  ProcessResult result;
  // Feed the standard input and drain the outputs together, so no pipe fills up; send the
  // signals when their time comes, and end a child that outlives its limit.
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  if (run.standard_input.empty()) {
    close_if_open(in_fd);
  } else {
    // Poll promises only some room. A blocking write of a large input could stop here while the
    // child waits for its output to be drained.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  std::vector<std::pair<int, int>> signals = run.signals;
  // The loop looks only at the front entry, so the signals must be in order of time.
  std::sort(signals.begin(), signals.end());
  std::size_t next_signal = 0;
  int status = 0;
  bool ended = false;
  for (;;) {
    // After the child is reaped its process ID may be reused, so `ended` also guards each kill
    // below.
    if (!ended && waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      result.elapsed_ms = milliseconds_since(start);
    }
    const bool stalled = run.standard_output == OutputTo::kStalled && !ended;
    const int out_fd = stalled ? -1 : out_pipe[0];
    if (ended && out_fd < 0 && err_pipe[0] < 0) break;
    const int now = milliseconds_since(start);
    if (!ended) {
      // Sends everything that is due: with signals at 100 and 110 ms, a pass at 115 ms sends both
      // in that order.
      while (next_signal < signals.size() && signals[next_signal].first <= now) {
        kill(child, signals[next_signal++].second);
      }
      if (now >= run.time_limit_ms && !result.killed) {
        kill(child, SIGKILL);
        result.killed = true;
      }
    }
    // Nothing here wakes poll when the child ends or a signal falls due, so 20 ms bounds that
    // delay. Afterwards only the pipes and the grace period matter.
    int wait_ms = ended ? 1000 : 20;
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, wait_ms) < 0 && errno != EINTR) break;
    // POLLHUP can come without POLLIN; the read then returns 0 and closes the descriptor, which
    // the loop needs in order to finish.
    if (fds[0].fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      drain_pipe(out_pipe[0], result.standard_output);
    }
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      drain_pipe(err_pipe[0], result.standard_error);
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t put =
          write(in_fd, run.standard_input.data() + fed, run.standard_input.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      // Closing after the last byte gives the child its end of input. A child that has stopped
      // reading makes the write fail, and the rest is dropped.
      if (put < 0 || fed == run.standard_input.size()) close_if_open(in_fd);
    }
    // A pipe still held open by a grandchild of the child must not keep the run waiting.
    if (ended && milliseconds_since(start) > result.elapsed_ms + 5000) break;
  }
  close_if_open(in_fd);
  close_if_open(out_pipe[0]);
  close_if_open(err_pipe[0]);
  // Follows the shell's convention: an exit with 3 gives 3, an end by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace {

// A variable set to nothing counts as unset, so a non-null result has at least one character.
const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

TestedHost HostUnderTest() {
  if (setting("TORVEX_TEST_WINDOWS_EXE") != nullptr) return TestedHost::kWindows;
  if (setting("TORVEX_TEST_WASM") != nullptr) return TestedHost::kWasi;
  return TestedHost::kPosix;
}

ProcessResult RunTorvex(const ProcessRun& run) {
  ProcessRun torvex = run;
  torvex.program = TORVEX_BINARY;
  // Inserting into a map keeps existing keys, so the caller's own PATH or HOME wins.
  torvex.environment.insert({{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}});
  switch (HostUnderTest()) {
    case TestedHost::kPosix:
      break;
    case TestedHost::kWindows: {
      // wine keeps its Windows installation in a prefix of the caller's (the run's HOME is
      // none), and stays quiet on the standard error, which is the console transcript.
      const char* prefix = std::getenv("WINEPREFIX");
      // Read from the test's environment, not the run's: with WINEPREFIX unset and HOME=/home/t
      // the prefix is /home/t/.wine.
      const char* home = std::getenv("HOME");
      torvex.environment.insert(
          {{"WINEPREFIX", prefix != nullptr ? std::string(prefix)
                                            : std::string(home != nullptr ? home : "") + "/.wine"},
           {"WINEDEBUG", "-all"},
           {"LC_ALL", "C.UTF-8"}});
      torvex.program = "/usr/bin/wine";
      // Not null here, since HostUnderTest chose this case by the same variable. The run's own
      // arguments follow it.
      torvex.arguments.insert(torvex.arguments.begin(), setting("TORVEX_TEST_WINDOWS_EXE"));
      break;
    }
    case TestedHost::kWasi:
      // The page's WASI runtime runs the module under Node: the run directory is drive C:.
      torvex.program = "/usr/bin/node";
      // The order matters: Node's option, the script, the module for the script, then the run's
      // arguments.
      torvex.arguments.insert(torvex.arguments.begin(),
                              {"--no-warnings", TORVEX_SOURCE_DIR "/tests/web/run_wasi.mjs",
                               setting("TORVEX_TEST_WASM")});
      break;
  }
  return RunProgram(torvex);
}

}  // namespace torvex::testing
