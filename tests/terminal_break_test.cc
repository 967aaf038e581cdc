// A break while the console takes no text: the real program converts a log whose every
// header names a poster missing from the (absent) ID list, so the console has a notice for
// each message; then its console stops taking text, and a SIGTERM, SIGINT or SIGHUP must still
// end the run at once, with every block it had handed on in HP.MES. The console is a terminal
// stopped with Ctrl-S (a pane of a private tmux server) or a pipe that nobody reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/logs.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"
#include "tests/support/tmux.h"

namespace torvex {
namespace {

using testing::ProcessResult;
using testing::ProcessRun;
using testing::TempDirectory;
using testing::TmuxServer;

using Clock = std::chrono::steady_clock;

/// How soon after the signal the run must have ended.
constexpr auto kBreakLimit = std::chrono::seconds(2);

/// The three signals that break a run.
const struct {
  const char* name;
  int number;
} kBreakSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

/// About 5.6 MB: far more console text than a terminal's or a pipe's buffer holds, and a run
/// of seconds.
const std::string& big_log() {
  static const std::string log = testing::MessageLog(100000);
  return log;
}

/// The size of `path`, or -1 while it does not exist.
std::int64_t size_of(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

/// Waits up to `limit` for `done`, looking every 20 ms; whether it came.
template <typename Done>
bool wait_for(Clock::duration limit, Done&& done) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The pane's shell starts torvex and tells its process id, then its exit code; the shell
// writes both to files, which a stopped terminal does not hold up. (The shell reaps torvex
// at once; tmux is not relied on for that, as it sometimes leaves a pane's ended process
// uncollected.) Started in the background of a shell without job control, torvex inherits
// SIGINT ignored and sets its own handler, as it does for every break signal.
const std::string kPaneScript = "\"$0\" & echo $! > pid; wait $!; echo $? > status; exec sleep 60";

/// A number that a file holds, once the file holds a whole line; -1 until then.
int number_in(const std::string& path) {
  const std::string text = testing::ReadFile(path);
  return !text.empty() && text.back() == '\n' ? std::atoi(text.c_str()) : -1;
}

// Once HP.MES grows, Ctrl-S stops the terminal: the pane shows nothing more and torvex's
// console writes wait, so the output stops growing. Then the signal: the run ends within
// 2 s with 255, HP.MES in whole blocks.
TEST(TerminalBreakTest, ABreakEndsARunOnATerminalStoppedWithCtrlS) {
  const std::string tmux = testing::FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  for (const auto& signal : kBreakSignals) {
    SCOPED_TRACE(signal.name);
    TempDirectory directory;
    directory.Write("HP.LOG", big_log());
    const std::string output = directory.path() + "/HP.MES";
    const TmuxServer server(tmux, signal.name);
    const ProcessResult started = server.StartPane(80, 25, directory.path(), kPaneScript);
    ASSERT_EQ(started.exit_code, 0) << started.standard_output << started.standard_error;
    const std::string pid_file = directory.path() + "/pid";
    const std::string status_file = directory.path() + "/status";
    ASSERT_TRUE(wait_for(std::chrono::seconds(10), [&] { return number_in(pid_file) > 0; }));
    const pid_t torvex = static_cast<pid_t>(number_in(pid_file));

    ASSERT_TRUE(wait_for(std::chrono::seconds(10), [&] { return size_of(output) > 0; }))
        << "the run wrote no output";
    ASSERT_EQ(server.Run({"send-keys", "-t", "torvex", "C-s"}).exit_code, 0);
    // Stopped: the output holds still for half a second while the run has not ended.
    std::int64_t held = size_of(output);
    const bool stalled = wait_for(std::chrono::seconds(10), [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const std::int64_t now = size_of(output);
      const bool still = now == held;
      held = now;
      return still;
    });
    ASSERT_EQ(number_in(status_file), -1) << "the run ended before the terminal stopped";
    ASSERT_TRUE(stalled) << "the stopped terminal did not hold the run up";

    const Clock::time_point sent = Clock::now();
    ASSERT_EQ(::kill(torvex, signal.number), 0);
    const bool ended = wait_for(kBreakLimit, [&] { return number_in(status_file) >= 0; });
    const auto waited = Clock::now() - sent;
    if (!ended) ::kill(torvex, SIGKILL);  // the test's own child: it must not outlive the test

    EXPECT_TRUE(ended) << "the run had not ended "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                       << " ms after the signal";
    if (ended) {
      EXPECT_EQ(number_in(status_file), 255);
    }
    const std::int64_t size = size_of(output);
    EXPECT_GT(size, 0);
    EXPECT_EQ(size % 128, 0) << size << " bytes";
  }
}

// No controlling terminal, so the console is the standard error: a named pipe that the test
// holds open and never reads. The console's batches fill it within moments, and the run
// waits on it when the signal comes.
TEST(TerminalBreakTest, ABreakEndsARunWhoseConsoleIsAPipeNobodyReads) {
  constexpr int kSignalAtMs = 800;
  for (const auto& signal : kBreakSignals) {
    SCOPED_TRACE(signal.name);
    TempDirectory directory;
    directory.Write("HP.LOG", big_log());
    const std::string fifo = directory.path() + "/console";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading first, so that the child's open for writing finds a reader.
    const int unread = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(unread, 0);

    ProcessRun run;
    run.directory = directory.path();
    run.environment = testing::ReproducibleEnvironment();
    run.standard_error_file = fifo;
    run.signals = {{kSignalAtMs, signal.number}};
    run.time_limit_ms = 15000;
    const ProcessResult result = testing::RunTorvex(run);

    int held = 0;
    EXPECT_EQ(::ioctl(unread, FIONREAD, &held), 0);
    const int capacity = ::fcntl(unread, F_GETPIPE_SZ);
    ::close(unread);
    // Less room was left than one batch of the console's: the run was waiting on the pipe.
    EXPECT_GT(held, capacity - 32 * 1024) << "the console pipe was not filled";
    EXPECT_FALSE(result.killed) << "the run did not end after the signal";
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_LT(
        result.elapsed_ms,
        kSignalAtMs + std::chrono::duration_cast<std::chrono::milliseconds>(kBreakLimit).count());
    const std::string output = directory.Read("HP.MES");
    EXPECT_GT(output.size(), 0u);
    EXPECT_EQ(output.size() % 128, 0u) << output.size() << " bytes";
  }
}

}  // namespace
}  // namespace torvex
