// Whole runs of the program under test, whichever host it is built for (torvex here,
// torvex.exe under wine, torvex.wasm on the page's WASI runtime): the date a run takes from
// SOURCE_DATE_EPOCH and the parameters beyond a hundred are the same on every host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"

namespace torvex {
namespace {

using testing::ProcessResult;
using testing::ProcessRun;
using testing::TempDirectory;

// A home-party title line ("☆ ＨＰ  KYO00721 ROOM" in Shift-JIS), which becomes a
// conference-room title line with the run's date.
constexpr char kTitleLog[] = "\x81\x99 \x82\x67\x82\x6F  KYO00721 ROOM\r\n";

std::string title_line(const std::string& date) {
  return "- KYO00721  MES(99):ROOM " + date + " -\r\n";
}

// The date text (YY/MM/DD) of the UTC day `offset` days from now.
std::string utc_date_text(int offset) {
  using namespace std::chrono;
  const year_month_day day(floor<days>(system_clock::now()) + days(offset));
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02u/%02u", static_cast<int>(day.year()) % 100,
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

// -X leaves out the program's title line and the forum visit, so the output is the
// converted title line alone.
ProcessResult convert_title_log(const TempDirectory& directory, const std::string& epoch) {
  directory.Write("HP.LOG", kTitleLog);
  ProcessRun run;
  run.directory = directory.path();
  run.arguments = {"-X"};
  run.environment = testing::ReproducibleEnvironment();
  run.environment["SOURCE_DATE_EPOCH"] = epoch;
  return testing::RunTorvex(run);
}

TEST(ProcessRulesRunTest, SourceDateEpochOfDigitsAloneGivesItsDate) {
  TempDirectory directory;
  const ProcessResult result = convert_title_log(directory, "770774400");
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(directory.Read("HP.MES"), title_line("94/06/05"));
}

// Any other value leaves the local date: a day within one of today's UTC day, wherever the
// host's clock is set.
TEST(ProcessRulesRunTest, OtherSourceDateEpochValuesLeaveTheLocalDate) {
  for (const char* value : {" 770774400", "+770774400", "770774400 ", "", "99999999999999999999"}) {
    SCOPED_TRACE(std::string("'") + value + "'");
    TempDirectory directory;
    const std::string before = utc_date_text(0);
    const ProcessResult result = convert_title_log(directory, value);
    const std::string after = utc_date_text(0);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    const std::string output = directory.Read("HP.MES");
    std::vector<std::string> dates = {utc_date_text(-1), before, after, utc_date_text(1)};
    bool local = false;
    for (const std::string& date : dates) local = local || output == title_line(date);
    EXPECT_TRUE(local) << output;
  }
}

// Past a hundred and twenty-eight parameters every one still counts: the output option
// after 200 options that do nothing names the output.
TEST(ProcessRulesRunTest, EveryParameterCountsHoweverMany) {
  TempDirectory directory;
  directory.Write("HP.LOG", kTitleLog);
  ProcessRun run;
  run.directory = directory.path();
  run.arguments = std::vector<std::string>(200, "-Z");
  run.arguments.insert(run.arguments.end(), {"-X", "-OOUT.MES"});
  run.environment = testing::ReproducibleEnvironment();
  const ProcessResult result = testing::RunTorvex(run);
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(directory.Read("OUT.MES"), title_line("94/06/05"));
  EXPECT_EQ(directory.Read("HP.MES"), "");
}

}  // namespace
}  // namespace torvex
