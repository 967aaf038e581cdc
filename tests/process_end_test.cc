// How the process ends: the run-time error stop of the real program on a full disk, and the
// user's break.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "convert/line_reader.h"
#include "platform/break.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"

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

}  // namespace
}  // namespace torvex
