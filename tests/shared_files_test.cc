// The real program with files that other processes use at the same time: two runs that back
// up one log at once, and named pipes as the output and as the log.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/bytes.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::ProcessResult;
using testing::ProcessRun;
using testing::RunTorvex;
using testing::Str;
using testing::TempDirectory;

ProcessRun run_in(const TempDirectory& directory, std::vector<std::string> arguments = {}) {
  ProcessRun run;
  run.directory = directory.path();
  run.environment = testing::ReproducibleEnvironment();
  run.arguments = std::move(arguments);
  run.time_limit_ms = 20000;
  return run;
}

// A log of about 1 MB of plain lines.
std::string megabyte_log() {
  std::string log;
  for (int i = 0; log.size() < 1000000; ++i) log += "line " + std::to_string(i) + " of the log\r\n";
  return log;
}

// Writes `bytes` into the named pipe in pieces of 1000 bytes, pausing now and then, so that
// its reader sees short reads.
void feed_in_pieces(const std::string& fifo, const std::string& bytes) {
  // A run that leaves the pipe early makes a write fail with EPIPE, never end the test.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const int fd = open(fifo.c_str(), O_WRONLY);
  if (fd < 0) return;
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    if (write(fd, bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)) < 0) break;
    if (at % 10000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);
}

// Reads what a run left in the named pipe, so that its writer ends whatever the run did.
void drain(const std::string& fifo) {
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return;
  fcntl(fd, F_SETFL, 0);
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
}

// Two runs with -B in one directory at once: whichever moves the log first, the other reads
// it where it went or, when the log had gone before it was measured, stops with the not-found
// stop (never with a report), and the log's bytes are under one of its two names every time,
// with an older backup in the way or without.
TEST(SharedFilesTest, TwoBackupRunsAtOnceLoseNothing) {
  const std::string log = megabyte_log();
  for (int attempt = 0; attempt < 24; ++attempt) {
    SCOPED_TRACE(attempt);
    TempDirectory directory;
    directory.Write("HP.LOG", log);
    if (attempt % 2 == 1) directory.Write("HP.BAK", "an older backup\r\n");
    ProcessResult first, second;
    std::thread other([&] { second = RunTorvex(run_in(directory, {"-B"})); });
    first = RunTorvex(run_in(directory, {"-B"}));
    other.join();
    for (const ProcessResult* result : {&first, &second}) {
      EXPECT_FALSE(result->killed);
      EXPECT_TRUE(result->exit_code == 0 || result->exit_code == 1)
          << result->exit_code << " " << result->standard_output;
    }
    EXPECT_TRUE(directory.Read("HP.LOG") == log || directory.Read("HP.BAK") == log);
  }
}

// A named pipe as the output is written like a device: asking its size opens nothing, so
// the run does not wait for a writer, and the reader gets the whole conversion.
TEST(SharedFilesTest, ANamedPipeAsTheOutputGetsTheWholeConversion) {
  const std::string log = megabyte_log();
  TempDirectory plain;
  plain.Write("HP.LOG", log);
  ASSERT_EQ(RunTorvex(run_in(plain)).exit_code, 0);
  const std::string converted = plain.Read("HP.MES");

  TempDirectory directory;
  directory.Write("HP.LOG", log);
  const std::string fifo = directory.path() + "/HP.MES";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
    close(fd);
  });
  const ProcessResult result = RunTorvex(run_in(directory));
  // A run that never opened the pipe must not leave the reader waiting for a writer.
  const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();

  EXPECT_FALSE(result.killed) << "the run did not end";
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(received.size(), converted.size());
  EXPECT_TRUE(received == converted);
}

// A named pipe as the log, its writer sending LF lines in small pieces: the look at the log's
// first 64 KiB gathers the pipe's short reads through the log's own open (a second open would
// find a writer no more, and the bytes looked at would be gone), so the run reads every line,
// by LF, with the notice.
TEST(SharedFilesTest, ANamedPipeAsTheLogWithLfLineEndsLosesNoByte) {
  std::string log;
  std::string converted =
      Str(Sjis<"- TORVEX  MES(99):HP→会議室形式変換プログラム Ver 1.00 [01/Jun/94] -\r\n">());
  for (int i = 0; log.size() < 200000; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the log";
    log += line + "\n";
    converted += line + "\r\n";
  }
  TempDirectory directory;
  const std::string fifo = directory.path() + "/HP.LOG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { feed_in_pieces(fifo, log); });
  const ProcessResult result = RunTorvex(run_in(directory));
  drain(fifo);
  writer.join();

  EXPECT_FALSE(result.killed) << "the run did not end";
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_NE(result.standard_error.find(
                Str(Sjis<" 入力ファイルの改行は LF だけです。LF も行の区切りとして読みます。">())),
            std::string::npos);
  const std::string written = directory.Read("HP.MES");
  EXPECT_EQ(written.size(), converted.size());
  EXPECT_TRUE(written == converted);
}

// A named pipe as the log with -B: it is opened once and never renamed, since there is nothing
// to keep, so no backup appears, the run does not wait for a second writer, and every message
// the writer sends, past the first 64 KiB too, is converted.
TEST(SharedFilesTest, ANamedPipeAsTheLogGetsNoBackupAndLosesNoMessage) {
  std::string log;
  std::string converted =
      Str(Sjis<"- TORVEX  MES(99):HP→会議室形式変換プログラム Ver 1.00 [01/Jun/94] -\r\n">());
  for (int number = 1; number <= 900; ++number) {
    char digits[4], minute[3];
    std::snprintf(digits, sizeof digits, "%03d", number);
    std::snprintf(minute, sizeof minute, "%02d", number % 60);
    const std::string text = "text of message " + std::to_string(number) + "\r\n";
    log += std::string(digits) + "  [94/06/01 21:" + minute + "]  ABC01234      title\r\n" + text;
    converted += std::string(digits) + "/" + digits + "   ABC01234" + std::string(20, ' ') +
                 "title\r\n(99)   94/06/01 21:" + minute + "\r\n\r\n" + text;
  }
  TempDirectory directory;
  const std::string fifo = directory.path() + "/HP.LOG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { feed_in_pieces(fifo, log); });
  const ProcessResult result = RunTorvex(run_in(directory, {"-B"}));
  drain(fifo);
  writer.join();

  EXPECT_FALSE(result.killed) << "the run did not end";
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  struct stat info;
  EXPECT_NE(lstat((directory.path() + "/HP.BAK").c_str(), &info), 0) << "a backup was made";
  EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
  const std::string written = directory.Read("HP.MES");
  EXPECT_EQ(written.size(), converted.size());
  EXPECT_TRUE(written == converted);
}

}  // namespace
}  // namespace torvex
