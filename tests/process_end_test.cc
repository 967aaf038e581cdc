// How the process ends: the run-time error stop of the real program on a full disk, the
// user's break (also while the console takes nothing), and a console that cannot be written.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "convert/line_reader.h"
#include "platform/break.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "tests/support/logs.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::ProcessRun;
using testing::RunTorvex;
using testing::Str;
using testing::TempDirectory;

TEST(ProcessEndTest, AFullDiskEndsWithTheReportFor101AndWholeBlocks) {
  TempDirectory directory;
  std::string log;
  for (int i = 0; log.size() < 200000; ++i) log += "line " + std::to_string(i) + " of the log\r\n";
  directory.Write("HP.LOG", log);

  ProcessRun run;
  run.directory = directory.path();
  run.environment = testing::ReproducibleEnvironment();
  run.file_size_limit = 4096;  // the disk is full after 32 blocks
  const testing::ProcessResult result = RunTorvex(run);

  EXPECT_EQ(result.exit_code, 101) << result.standard_error;
  EXPECT_TRUE(std::regex_match(result.standard_output,
                               std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << result.standard_output;
  const std::string output = directory.Read("HP.MES");
  EXPECT_EQ(output.size(), 4096u);
  EXPECT_EQ(output.size() % 128, 0u);
  const std::string converted = Str(ProgramTitleLine()) + "\r\n" + log;
  EXPECT_EQ(output, converted.substr(0, output.size()));
}

TEST(ProcessEndTest, ABreakEndsWith255AndNoReport) {
  testing::FakeHost fake;
  ArmBreak(fake.host);
  PollBreak();  // nothing raised: the run goes on
  RaiseBreak();
  EXPECT_EQ(testing::ExitCodeOf([] { PollBreak(); }), 255);
  EXPECT_EQ(fake.process.standard_output, "");
  EXPECT_NE(fake.console.events.find("[finish promptly]"), std::string::npos);
  PollBreak();  // the break is spent once it has ended the run
}

// The conversion of `log` by a normal run, the console out of the way.
std::string conversion_of(const std::string& log) {
  TempDirectory directory;
  directory.Write("HP.LOG", log);
  ProcessRun run;
  run.directory = directory.path();
  run.environment = testing::ReproducibleEnvironment();
  EXPECT_EQ(RunTorvex(run).exit_code, 0);
  return directory.Read("HP.MES");
}

// With -V into a pipe that nobody reads, the run blocks in a console write. A SIGTERM, a
// SIGINT or a SIGHUP ends it within about a second with 255, and every block it had handed
// on is in HP.MES: all the entries before the last one the console announced.
TEST(ProcessEndTest, ABreakEndsARunWhoseConsoleTakesNothing) {
  const std::string log = testing::MessageLog(12000);  // about 670 KB, far more than a pipe holds
  const std::string converted = conversion_of(log);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDirectory directory;
    directory.Write("HP.LOG", log);
    ProcessRun run;
    run.directory = directory.path();
    run.environment = testing::ReproducibleEnvironment();
    run.arguments = {"-V"};
    run.standard_output = testing::OutputTo::kStalled;
    run.signals = {{800, signal_number}};
    run.time_limit_ms = 15000;
    const testing::ProcessResult result = RunTorvex(run);

    EXPECT_FALSE(result.killed) << "the run did not end after the signal";
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_LT(result.elapsed_ms, 800 + 4000);
    const std::string output = directory.Read("HP.MES");
    EXPECT_EQ(output.size() % 128, 0u);
    EXPECT_EQ(output, converted.substr(0, output.size()));
    // Entry k's first line is handed on before the progress line of entry k + 1.
    const std::string progress = Str(Sjis<" 番の発言を変換中です">());
    int announced = 0;
    for (std::size_t at = result.standard_output.find(progress); at != std::string::npos;
         at = result.standard_output.find(progress, at + 1)) {
      ++announced;
    }
    ASSERT_GT(announced, 1) << "the console pipe was not filled before the signal";
    std::size_t last_entry_start = 0;
    for (int k = 0, at = 0; k < announced - 1; ++k) {
      at = static_cast<int>(converted.find("   ABC01234  ", at + 1));
      last_entry_start = static_cast<std::size_t>(at);
    }
    EXPECT_GE(output.size(), last_entry_start / 128 * 128);
  }
}

// A console that cannot take its text never ends in exit code 0: not the standard output
// to /dev/full (-V), not the standard error to /dev/full (no terminal), not -V into a pipe
// whose reader has gone. The log is small, so all of the console text waits for the end.
TEST(ProcessEndTest, AConsoleThatCannotBeWrittenIsNoSuccess) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    testing::OutputTo output;
    std::string error_file;
    int exit_code;
    bool report_seen;  // the report reaches the standard output
  } cases[] = {
      {"-V to /dev/full", {"-V"}, testing::OutputTo::kFile, "", kDiskFull, false},
      {"the standard error to /dev/full",
       {},
       testing::OutputTo::kCollected,
       "/dev/full",
       kDiskFull,
       true},
      {"-V into a pipe without a reader",
       {"-V"},
       testing::OutputTo::kReaderGone,
       "",
       kWriteFault,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    directory.Write("HP.LOG", "one line\r\n");
    ProcessRun run;
    run.directory = directory.path();
    run.environment = testing::ReproducibleEnvironment();
    run.arguments = c.arguments;
    run.standard_output = c.output;
    run.standard_output_file = "/dev/full";
    run.standard_error_file = c.error_file;
    const testing::ProcessResult result = RunTorvex(run);
    EXPECT_EQ(result.exit_code, c.exit_code);
    if (c.report_seen) {
      EXPECT_TRUE(
          std::regex_match(result.standard_output,
                           std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
          << result.standard_output;
    }
  }
}

}  // namespace
}  // namespace torvex
