// The run sequence against the fake host: the order of the console's operations, the
// progress row, and the files at the end.
#include "app/run.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/conversion.h"
#include "convert/line_reader.h"
#include "runtime/error_stop.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::ExitCodeOf;
using testing::FakeHost;
using testing::Str;

TEST(RunTest, ANormalRunClearsWritesTheStartUpLinesAndEndsWithTheSummary) {
  FakeHost fake;
  fake.files.File("C:\\HP.LOG") = "one\r\ntwo\r\n";
  EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 0);
  // Seven start-up lines leave the cursor on row 8, so the progress row is 9. C:\ holds no
  // ID.LST, hence the notice after the list's file line.
  EXPECT_EQ(fake.console.events,
            Str(Sjis<" TORVEX.CFG が見つかりません。実行時オプションで起動します。\r\n"
                     " -C オプションの指定を再確認してください。\r\n">()) +
                "[clear][hide]" + Str(Sjis<"<<<<< ＨＰログ→ＮＩＦ形式変換フィルター >>>>>">()) +
                "\r\n            Ver 1.00 [01/Jun/94]\r\n\r\n" +
                Str(Sjis<"［入力ファイル　＝　HP.LOG　］">()) + "\r\n" +
                Str(Sjis<"［出力ファイル　＝　HP.MES　］">()) + "\r\n" +
                Str(Sjis<"［ＩＤファイル　＝　ID.LST　］">()) + "\r\n" +
                Str(Sjis<" ＩＤファイルが見つかりません！ すべて代替ハンドルを使用します。 ">()) +
                "\r\n[at 1,9]" + Str(Sjis<"  ＨＰの会議室ログは、ありませんでした。">()) +
                "\r\n[show][finish]");
  EXPECT_EQ(fake.files.File("C:\\HP.MES"), Str(ProgramTitleLine()) + "\r\none\r\ntwo\r\n");
  EXPECT_EQ(fake.process.standard_output, "");
}

TEST(RunTest, ProgressRowFollowsTheCursorEvenBeyondTheWindow) {
  FakeHost fake;
  // Seven start-up lines in five rows: the fourth line end brings the cursor to the last
  // row and the later ones hold it there, so the progress row is 6, below the window.
  fake.console.rows = 5;
  fake.files.File("C:\\HP.LOG") = "";
  EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 0);
  EXPECT_NE(fake.console.events.find("[at 1,6]"), std::string::npos) << fake.console.events;
}

TEST(RunTest, AFailedWriteOfTheOutputEndsWithTheReport) {
  FakeHost fake;
  fake.files.File("C:\\HP.LOG") = std::string(100, 'x') + "\r\n";
  fake.files.space_left = 10;
  EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 101);
  // The write that completed the first block, in the conversion loop, is the place reported.
  const std::string report = "Runtime error 101 at " +
                             Str(ZeroPadded(SourceFileNumber("convert/conversion.cc"), 4, 16)) +
                             ":";
  EXPECT_EQ(fake.process.standard_output.rfind(report, 0), 0u) << fake.process.standard_output;
  EXPECT_EQ(fake.console.events.find("[show]"), std::string::npos);
}

TEST(RunTest, AConsoleThatFailsAtTheEndIsNoSuccess) {
  // A console that is not a terminal hands its last batch on at the end; when that fails,
  // the run ends in the report with the console's failure number, not in exit code 0.
  FakeHost fake;
  fake.files.File("C:\\HP.LOG") = "one\r\n";
  fake.console.finish_failure = kDiskFull;
  EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), kDiskFull);
  const std::string report =
      "Runtime error 101 at " + Str(ZeroPadded(SourceFileNumber("app/run.cc"), 4, 16).view()) + ":";
  EXPECT_EQ(fake.process.standard_output.rfind(report, 0), 0u) << fake.process.standard_output;
  EXPECT_EQ(fake.files.File("C:\\HP.MES"), Str(ProgramTitleLine()) + "\r\none\r\n");
}

TEST(DateTextTest, TwoDigitYearsBothSidesOf2000) {
  const struct {
    std::uint16_t year, month, day;
    const char* text;
  } cases[] = {{1994, 6, 5, "94/06/05"},   {1999, 12, 31, "99/12/31"}, {2000, 1, 1, "00/01/01"},
               {2026, 12, 20, "26/12/20"}, {2105, 3, 4, "05/03/04"},   {1905, 10, 10, "5/10/10"}};
  for (const auto& c : cases) EXPECT_EQ(Str(DateText(c.year, c.month, c.day)), c.text);
}

}  // namespace
}  // namespace torvex
