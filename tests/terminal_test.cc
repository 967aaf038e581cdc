// The real program on a real terminal: torvex runs in a pane of a private tmux server, and
// the test reads back the screen and the cursor that the run leaves. This is where the
// console's escape sequences, its cursor model and the terminal's own scrolling meet.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"
#include "tests/support/tmux.h"

namespace torvex {
namespace {

using testing::ProcessResult;
using testing::TempDirectory;
using testing::TmuxServer;

// The start-up lines of a run without settings, and the summary of a log without message
// headers, as the terminal shows them in UTF-8.
const std::string kBanner = "<<<<< ＨＰログ→ＮＩＦ形式変換フィルター >>>>>";
const std::string kVersion = "            Ver 1.00 [01/Jun/94]";
const std::string kInputLine = "［入力ファイル　＝　HP.LOG　］";
const std::string kOutputLine = "［出力ファイル　＝　HP.MES　］";
const std::string kIdListLine = "［ＩＤファイル　＝　ID.LST　］";
// The run directory holds no ID.LST; the notice's closing blank is dropped with the row's
// trailing blanks.
const std::string kNoIdList = " ＩＤファイルが見つかりません！ すべて代替ハンドルを使用します。";
const std::string kNoMessages = "  ＨＰの会議室ログは、ありませんでした。";

// A small log of plain lines: "テスト", an ASCII line, "ログです。", in Shift-JIS.
const std::string kPlainLog =
    "\x83\x65\x83\x58\x83\x67\r\n"
    "just a line of text\r\n"
    "\x83\x8d\x83O\x82\xc5\x82\xb7\x81\x42\r\n";

// What the pane's shell writes after torvex has ended: the exit code goes to a file, and a
// pane title is set. The title travels through the terminal behind everything torvex wrote,
// so once tmux shows it, tmux has taken in the whole run; it changes nothing on the screen.
const std::string kEndedTitle = "torvex-ended";
const std::string kPaneScript =
    "\"$0\"; echo $? > status; printf '\\033]2;" + kEndedTitle + "\\007'; exec sleep 60";
// The same, with the shell showing the exit code where the run left the cursor, as a
// prompt would stand there.
const std::string kEchoingPaneScript =
    "\"$0\"; s=$?; echo $s > status; echo EXIT=$s; printf '\\033]2;" + kEndedTitle +
    "\\007'; exec sleep 60";

/// How long a run may take before the test gives up waiting for it.
constexpr auto kRunTimeout = std::chrono::seconds(10);

// The same, with torvex's process ID in the file "pid" while it runs.
const std::string kPidPaneScript =
    "\"$0\" & echo $! > pid; wait $!; echo $? > status; printf '\\033]2;" + kEndedTitle +
    "\\007'; exec sleep 60";

struct FinalScreen {
  int exit_code = -1;             // -1 when the run had not ended within the timeout
  std::vector<std::string> rows;  // top to bottom, trailing blanks dropped by tmux
  std::string cursor;             // "<shown> <column> <row>", shown 1 or 0, column and row from 0
  std::string whole;              // the history and the screen, with the cells' attributes
};

/// What a terminal run is given beyond its directory and window.
struct TerminalRun {
  std::string pane_script = kPaneScript;
  std::vector<std::string> environment;  // more "NAME=value" settings for the run
  std::function<void()> during;          // called once the pane has started
};

/// Runs torvex in `directory` on a terminal of `columns` x `rows` and reads back its end.
FinalScreen RunOnTerminal(const TmuxServer& server, const TempDirectory& directory, int columns,
                          int rows, const TerminalRun& run) {
  const ProcessResult started =
      server.StartPane(columns, rows, directory.path(), run.pane_script, run.environment);
  EXPECT_EQ(started.exit_code, 0) << started.standard_output << started.standard_error;
  if (run.during) run.during();

  FinalScreen screen;
  const std::filesystem::path status_file = std::filesystem::path(directory.path()) / "status";
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string status = testing::ReadFile(status_file.string());
    if (!status.empty() && status.back() == '\n' &&
        server.Run({"display-message", "-p", "-t", "torvex", "#{pane_title}"}).standard_output ==
            kEndedTitle + "\n") {
      screen.exit_code = std::atoi(status.c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::stringstream captured(server.Run({"capture-pane", "-p", "-t", "torvex"}).standard_output);
  for (std::string row; std::getline(captured, row);) screen.rows.push_back(row);
  screen.cursor =
      server
          .Run({"display-message", "-p", "-t", "torvex", "#{cursor_flag} #{cursor_x} #{cursor_y}"})
          .standard_output;
  if (!screen.cursor.empty() && screen.cursor.back() == '\n') screen.cursor.pop_back();
  screen.whole =
      server.Run({"capture-pane", "-p", "-e", "-S", "-", "-t", "torvex"}).standard_output;
  return screen;
}

FinalScreen RunOnTerminal(const TmuxServer& server, const TempDirectory& directory, int columns,
                          int rows, const std::string& pane_script = kPaneScript) {
  TerminalRun run;
  run.pane_script = pane_script;
  return RunOnTerminal(server, directory, columns, rows, run);
}

/// `top` followed by empty rows up to `rows` rows.
std::vector<std::string> screen_of(std::vector<std::string> top, int rows) {
  top.resize(static_cast<std::size_t>(rows));
  return top;
}

/// The rows one to a line, each numbered from 1, readable in a failure message (gtest shows
/// a string's bytes above 7Fh as escapes).
std::string numbered(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += (i < 9 ? " " : "") + std::to_string(i + 1) + "|" + rows[i] + "\n";
  }
  return text;
}

void expect_screen(const FinalScreen& screen, const std::vector<std::string>& expected) {
  EXPECT_TRUE(screen.rows == expected) << "screen:\n"
                                       << numbered(screen.rows) << "expected:\n"
                                       << numbered(expected);
}

std::string tmux_or_empty() { return testing::FindOnPath("tmux"); }

TEST(TerminalTest, ANormalRunEndsWithTheSummaryBelowASpareRowAndTheCursorShown) {
  const std::string tmux = tmux_or_empty();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  TempDirectory directory;
  directory.Write("HP.LOG", kPlainLog);
  const TmuxServer server(tmux, "normal");

  const FinalScreen screen = RunOnTerminal(server, directory, 80, 25);

  EXPECT_EQ(screen.exit_code, 0) << "-1: the run did not end in time";
  expect_screen(screen, screen_of({kBanner, kVersion, "", kInputLine, kOutputLine, kIdListLine,
                                   kNoIdList, "", kNoMessages},
                                  25));
  // Shown, at column 1 of row 10: the summary's line end came last.
  EXPECT_EQ(screen.cursor, "1 0 9");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(directory.path()) / "HP.MES"));
}

TEST(TerminalTest, AShortNoticeOverALongOneLeavesNoTailAndThePromptGoesBelowIt) {
  const std::string tmux = tmux_or_empty();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  TempDirectory directory;
  // Two posters missing from the (absent) ID list: the second header ends after a
  // three-byte ID, so its notice is five columns shorter than the first one, on the same row.
  directory.Write("HP.LOG",
                  "001  [94/06/01 21:05]  ABC01234      title\r\n"
                  "text\r\n"
                  "002  [94/06/01 21:06]  XYZ\r\n"
                  "text\r\n");
  const TmuxServer server(tmux, "tidy");

  const FinalScreen screen = RunOnTerminal(server, directory, 80, 25, kEchoingPaneScript);

  EXPECT_EQ(screen.exit_code, 0) << "-1: the run did not end in time";
  // The progress row is row 9 and the notices share row 10; the shell's line comes below.
  expect_screen(screen, screen_of({kBanner, kVersion, "", kInputLine, kOutputLine, kIdListLine,
                                   kNoIdList, "", "　002 番の発言までを変換しました",
                                   "[XYZ]のハンドルはめ込みに失敗しました", "EXIT=0"},
                                  25));
  EXPECT_EQ(screen.cursor, "1 0 11");
}

TEST(TerminalTest, InALowWindowTheSummaryScrollsTheBannerOff) {
  const std::string tmux = tmux_or_empty();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  struct Case {
    const char* what;
    int rows;
    std::vector<std::string> screen;
    std::string cursor;
  };
  // Seven start-up lines leave the cursor on row 8. In 9 rows the progress row is the last
  // row: the summary goes there and its line end scrolls the banner's first line off. In 8
  // rows the cursor is already held on the last row and the progress row lies below the
  // window, so the cursor is not placed: the summary stands on the row where the cursor
  // was, right under the ID list's notice, and its line end scrolls.
  const std::vector<Case> cases = {
      {"progress row is the last row",
       9,
       {kVersion, "", kInputLine, kOutputLine, kIdListLine, kNoIdList, "", kNoMessages, ""},
       "1 0 8"},
      {"progress row beyond the window",
       8,
       {kVersion, "", kInputLine, kOutputLine, kIdListLine, kNoIdList, kNoMessages, ""},
       "1 0 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    directory.Write("HP.LOG", kPlainLog);
    const TmuxServer server(tmux, "rows" + std::to_string(c.rows));

    const FinalScreen screen = RunOnTerminal(server, directory, 80, c.rows);

    EXPECT_EQ(screen.exit_code, 0) << "-1: the run did not end in time";
    expect_screen(screen, c.screen);
    EXPECT_EQ(screen.cursor, c.cursor);
  }
}

// A log whose every message brings two notices: its poster is missing (there is no ID
// list), and the number before it is missing too, so a placeholder is written for it.
std::string notices_log(int messages) {
  std::string log;
  for (int k = 0; k < messages; ++k) {
    char header[64];
    std::snprintf(header, sizeof header, "%03d  [94/06/01 21:05]  ZZ%06d      title\r\n", 2 * k + 2,
                  k);
    log += std::string(header) + "text\r\n";
  }
  return log;
}

// The screen test's runs are made twice, the second time with TORVEX_CONSOLE_STREAM=1: a
// terminal then gets every byte of the console as it comes, as before the console kept a
// model of the screen. Both must leave the same history, screen and cursor.
const std::vector<std::string> kByteForByte = {"TORVEX_CONSOLE_STREAM=1"};

void expect_same_terminals(const FinalScreen& screen, const FinalScreen& streamed) {
  EXPECT_EQ(screen.exit_code, streamed.exit_code);
  EXPECT_EQ(screen.cursor, streamed.cursor);
  EXPECT_TRUE(screen.whole == streamed.whole) << "as a screen:\n"
                                              << screen.whole << "byte for byte:\n"
                                              << streamed.whole;
}

TEST(TerminalTest, AScreenRefreshedLeavesWhatWritingEveryByteLeaves) {
  const std::string tmux = tmux_or_empty();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  const std::string examples = std::string(TORVEX_SOURCE_DIR) + "/examples/";
  const std::map<std::string, std::string> example = {
      {"HP.LOG", testing::ReadFile(examples + "HP.LOG")},
      {"ID.LST", testing::ReadFile(examples + "ID.LST")},
      {"TORVEX.CFG", testing::ReadFile(examples + "TORVEX.CFG")}};
  const std::map<std::string, std::string> notices = {{"HP.LOG", notices_log(300)}};
  const std::map<std::string, std::string> no_log;
  // A disk that takes 4 KiB of any file: the output's first write fails (101).
  const std::string full_disk = "ulimit -f 8; " + kPaneScript;
  struct Case {
    const char* name;  // also the tmux socket's
    const std::map<std::string, std::string>& files;
    int columns, rows;
    int exit_code = 0;
    const std::string& pane_script = kPaneScript;
  };
  const Case cases[] = {
      {"example", example, 80, 25},
      {"notices", notices, 80, 25},
      // The start-up lines fill the pane, and the notices scroll under the progress row.
      {"notices-low", notices, 80, 10},
      // The start-up lines themselves scroll off.
      {"notices-lower", notices, 80, 6},
      // The other ends: the usage screen, and a run-time error's report.
      {"usage", no_log, 80, 25, 1},
      {"full-disk", notices, 80, 25, 101, full_disk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FinalScreen ends[2];
    for (int stream = 0; stream < 2; ++stream) {
      TempDirectory directory;
      for (const auto& [name, bytes] : c.files) directory.Write(name, bytes);
      const TmuxServer server(tmux, std::string(c.name) + (stream != 0 ? "-bytes" : "-screen"));
      TerminalRun run;
      run.pane_script = c.pane_script;
      if (stream != 0) run.environment = kByteForByte;
      ends[stream] = RunOnTerminal(server, directory, c.columns, c.rows, run);
    }
    EXPECT_EQ(ends[0].exit_code, c.exit_code) << "-1: the run did not end in time";
    expect_same_terminals(ends[0], ends[1]);
  }
}

/// A log read through a FIFO that the test feeds: the run waits for each piece.
class FedLog {
 public:
  explicit FedLog(const TempDirectory& directory)
      : path_(std::filesystem::path(directory.path()) / "HP.LOG") {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  }
  ~FedLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  FedLog(const FedLog&) = delete;
  FedLog& operator=(const FedLog&) = delete;

  /// Writes `bytes`, once the run has opened the log (within the run's timeout).
  void Feed(const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    while (fd_ < 0 && std::chrono::steady_clock::now() < deadline) {
      // Without a reader the open fails (ENXIO) instead of waiting.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd_, 0) << "the run never opened its log";
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t wrote = ::write(fd_, bytes.data() + at, bytes.size() - at);
      ASSERT_GT(wrote, 0);
      at += static_cast<std::size_t>(wrote);
    }
  }
  /// The end of the log.
  void End() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Lines enough for the start of the run, which looks at the first bytes of its log.
const std::string kLeadingLines = [] {
  std::string lines;
  for (int k = 0; k < 4000; ++k) lines += "a line before the messages\r\n";
  return lines;
}();

/// Waits until the pane shows `text`; how long that took, or -1 ms when it never did.
std::chrono::milliseconds wait_for_text(const TmuxServer& server, const std::string& text,
                                        std::chrono::milliseconds longest = kRunTimeout) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (server.Run({"capture-pane", "-p", "-t", "torvex"}).standard_output.find(text) !=
        std::string::npos) {
      return waited;
    }
    if (waited > longest) return std::chrono::milliseconds(-1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(TerminalTest, ABreakMidRunLeavesWhatWritingEveryByteLeaves) {
  const std::string tmux = tmux_or_empty();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  // The run waits for more of its log after its third message; SIGTERM ends it there.
  FinalScreen ends[2];
  for (int stream = 0; stream < 2; ++stream) {
    TempDirectory directory;
    FedLog log(directory);
    const TmuxServer server(tmux, stream != 0 ? "break-bytes" : "break-screen");
    TerminalRun run;
    run.pane_script = kPidPaneScript;
    if (stream != 0) run.environment = kByteForByte;
    run.during = [&] {
      log.Feed(kLeadingLines + notices_log(3));
      ASSERT_GE(wait_for_text(server, "現在 006 番").count(), 0) << "no progress shown";
      const std::string pid = testing::ReadFile(directory.path() + "/pid");
      ASSERT_FALSE(pid.empty());
      ::kill(std::atoi(pid.c_str()), SIGTERM);
    };
    ends[stream] = RunOnTerminal(server, directory, 80, 25, run);
    log.End();
  }
  EXPECT_EQ(ends[0].exit_code, 255);
  expect_same_terminals(ends[0], ends[1]);
}

TEST(TerminalTest, ASlowRunShowsEachProgressStateAtOnce) {
  const std::string tmux = tmux_or_empty();
  if (tmux.empty()) GTEST_SKIP() << "tmux is not on PATH";
  // Each message comes a while after the last: its progress shows while the run waits for
  // the next one, a refresh after its change.
  TempDirectory directory;
  FedLog log(directory);
  const TmuxServer server(tmux, "slow");
  std::vector<std::chrono::milliseconds> shown;
  TerminalRun run;
  run.during = [&] {
    log.Feed(kLeadingLines);
    for (int number = 1; number <= 5; ++number) {
      char header[64];
      std::snprintf(header, sizeof header, "%03d  [94/06/01 21:05]  ZZ000001      title\r\n",
                    number);
      log.Feed(std::string(header) + "text\r\n");
      char progress[32];
      std::snprintf(progress, sizeof progress, "現在 %03d 番", number);
      shown.push_back(wait_for_text(server, progress, std::chrono::milliseconds(2000)));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    log.End();
  };
  const FinalScreen end = RunOnTerminal(server, directory, 80, 25, run);
  EXPECT_EQ(end.exit_code, 0);
  // A refresh comes 50 ms after a change: the states show in about that, and a state that
  // waited for the next message would take the whole pause. The bound for every state leaves
  // room for a loaded machine's tmux.
  ASSERT_EQ(shown.size(), 5U);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    SCOPED_TRACE("message " + std::to_string(k + 1));
    EXPECT_GE(shown[k].count(), 0) << "never shown";
    EXPECT_LE(shown[k].count(), 250);
  }
  std::vector<std::chrono::milliseconds> sorted = shown;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_LE(sorted[2].count(), 100) << "the median";
}

}  // namespace
}  // namespace torvex
