// The run sequence against the fake host: the order of the console's operations, the
// progress row, and the files at the end.
#include "app/run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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
  fake.console.SetWindow(80, 5);
  fake.files.File("C:\\HP.LOG") = "";
  EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 0);
  EXPECT_NE(fake.console.events.find("[at 1,6]"), std::string::npos) << fake.console.events;
}

TEST(RunTest, AFailedWriteOfTheOutputEndsWithTheReport) {
  FakeHost fake;
  fake.files.File("C:\\HP.LOG") = std::string(300, 'x') + "\r\n";
  fake.files.space_left = 10;
  EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 101);
  // The write that filled the first room (256 bytes), in the conversion loop, is the place
  // reported.
  const std::string report = "Runtime error 101 at " +
                             Str(ZeroPadded(SourceFileNumber("convert/conversion.cc"), 4, 16)) +
                             ":";
  EXPECT_EQ(fake.process.standard_output.rfind(report, 0), 0u) << fake.process.standard_output;
  EXPECT_EQ(fake.console.events.find("[show]"), std::string::npos);
}

TEST(RunTest, AFullDiskReportsOnePlaceWhereverTheReadAheadEnds) {
  // Lines that go out as they came in are written alone or in runs, as the read-ahead falls;
  // the report of the write that the disk refuses names the same place either way, wherever
  // the disk fills. (With -B the log is read again from its backup, in the host's windows.)
  std::string log;
  for (int line = 0; line < 60; ++line) log += std::string(5 + line % 23, 'a') + "\r\n";
  for (std::int64_t space = 256; space < 1000; space += 37) {
    std::string first_report;
    for (const std::size_t window : {std::size_t{1}, std::size_t{61}, std::size_t{65536}}) {
      FakeHost fake;
      fake.files.File("C:\\HP.LOG") = log;
      fake.process.parameters = {"-B"};
      fake.files.read_window = window;
      fake.files.space_left = space;
      ASSERT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 101) << space << " " << window;
      if (first_report.empty()) first_report = fake.process.standard_output;
      ASSERT_EQ(fake.process.standard_output, first_report)
          << space << " bytes, read window " << window;
    }
  }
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

// Every path a run takes or builds is used whole, however far past 79 bytes it reaches:
// the file that its first 79 bytes would name (a "neighbour") is never written, read,
// renamed or deleted, and the console lines show the path whole.
TEST(RunTest, LongPathsAreUsedWholeAndNeverNameANeighbour) {
  const std::string log = "001  [94/06/01 21:05]  ABC01234      t\r\nbody\r\n";
  const std::string kAbsent = "(absent)";
  const auto repeat = [](char c, int n) { return std::string(static_cast<std::size_t>(n), c); };
  const struct Case {
    const char* what;
    std::vector<std::string> parameters;
    std::string current;  // the current directory below C:\, empty for the root
    std::vector<std::string> directories;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> expected;  // kAbsent: no such file afterwards
    std::string console;                          // a line the console must show
  } cases[] = {
      {"an output file option",
       {"-OC:\\" + repeat('B', 90) + ".MES"},
       "",
       {},
       {{"C:\\HP.LOG", log}, {"C:\\" + repeat('B', 76), "neighbour"}},
       {{"C:\\" + repeat('B', 90) + ".MES", "converted"},
        {"C:\\" + repeat('B', 76), "neighbour"},
        {"C:\\HP.MES", kAbsent}},
       "C:\\" + repeat('B', 90) + ".MES"},
      {"an output directory option",
       {"-OC:\\" + repeat('O', 80) + "\\"},
       "",
       {"C:\\" + repeat('O', 80)},
       {{"C:\\HP.LOG", log}, {"C:\\" + repeat('O', 76), "neighbour"}},
       {{"C:\\" + repeat('O', 80) + "\\HP.MES", "converted"},
        {"C:\\" + repeat('O', 76), "neighbour"}},
       "C:\\" + repeat('O', 80) + "\\HP.MES"},
      {"an input directory option",
       {"-IC:\\" + repeat('A', 80)},
       "",
       {"C:\\" + repeat('A', 80)},
       {{"C:\\" + repeat('A', 80) + "\\HP.LOG", log}, {"C:\\" + repeat('A', 76), "neighbour"}},
       {{"C:\\HP.MES", "converted"}, {"C:\\" + repeat('A', 76), "neighbour"}},
       "C:\\" + repeat('A', 80) + "\\HP.LOG"},
      {"the backup and output names built from a long log name",
       {"C:\\" + repeat('F', 70) + "\\HP", "-B"},
       "",
       {"C:\\" + repeat('F', 70)},
       {{"C:\\" + repeat('F', 70) + "\\HP", log},
        {"C:\\" + repeat('F', 70) + "\\HP.BA", "neighbour"}},
       {{"C:\\" + repeat('F', 70) + "\\HP.BAK", log},
        {"C:\\" + repeat('F', 70) + "\\HP.MES", "converted"},
        {"C:\\" + repeat('F', 70) + "\\HP.BA", "neighbour"},
        {"C:\\" + repeat('F', 70) + "\\HP", kAbsent},
        {"C:\\" + repeat('F', 70) + "\\HP.ME", kAbsent}},
       "C:\\" + repeat('F', 70) + "\\HP.MES"},
      {"an ID list directory option",
       {"-LC:\\" + repeat('D', 80) + "\\"},
       "",
       {"C:\\" + repeat('D', 80)},
       {{"C:\\HP.LOG", log},
        {"C:\\" + repeat('D', 80) + "\\ID.LST", "ABC01234 Taro\t\r\n"},
        {"C:\\" + repeat('D', 76), "ABC01234 Hanako\t\r\n"}},
       {{"C:\\HP.MES", "Taro"}},
       "C:\\" + repeat('D', 80) + "\\ID.LST"},
      {"a configuration directory option and its settings",
       {"-CC:\\" + repeat('C', 80)},
       "",
       {"C:\\" + repeat('C', 80)},
       {{"C:\\HP.LOG", log},
        {"C:\\" + repeat('C', 80) + "\\TORVEX.CFG",
         "[h=Taro\r\n[O=C:\\" + repeat('G', 90) + ".MES\r\n"},
        {"C:\\" + repeat('C', 76), "[h=Hanako\r\n"},
        {"C:\\" + repeat('G', 76), "neighbour"}},
       {{"C:\\" + repeat('G', 90) + ".MES", "Taro"}, {"C:\\" + repeat('G', 76), "neighbour"}},
       "C:\\" + repeat('G', 90) + ".MES"},
      {"a current directory of 200 bytes",
       {},
       "\\" + repeat('W', 49) + "\\" + repeat('X', 49) + "\\" + repeat('Y', 49) + "\\" +
           repeat('Z', 49),
       {"C:\\" + repeat('W', 49), "C:\\" + repeat('W', 49) + "\\" + repeat('X', 49),
        "C:\\" + repeat('W', 49) + "\\" + repeat('X', 49) + "\\" + repeat('Y', 49),
        "C:\\" + repeat('W', 49) + "\\" + repeat('X', 49) + "\\" + repeat('Y', 49) + "\\" +
            repeat('Z', 49)},
       {{"HP.LOG", log}},
       {{"HP.MES", "converted"}},
       "HP.MES"},
  };
  for (const Case& c : cases) {
    FakeHost fake;
    fake.process.parameters = c.parameters;
    if (!c.current.empty()) fake.files.current.path = PathText(std::string_view(c.current));
    for (const std::string& directory : c.directories) fake.files.directories.insert(directory);
    for (const auto& [name, bytes] : c.files) fake.files.File(name) = bytes;
    EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 0) << c.what;
    for (const auto& [name, expected] : c.expected) {
      if (expected == kAbsent) {
        EXPECT_FALSE(fake.files.Exists(name)) << c.what << ": " << name;
      } else if (expected == "converted" || expected == "Taro") {
        ASSERT_TRUE(fake.files.Exists(name)) << c.what << ": " << name;
        const std::string& output = fake.files.File(name);
        EXPECT_EQ(output.rfind(Str(ProgramTitleLine()), 0), 0u) << c.what;
        EXPECT_NE(output.find("body\r\n"), std::string::npos) << c.what;
        if (expected == "Taro") {
          EXPECT_NE(output.find("Taro"), std::string::npos) << c.what;
        }
      } else {
        EXPECT_EQ(fake.files.File(name), expected) << c.what << ": " << name;
      }
    }
    EXPECT_NE(fake.console.transcript.find(c.console + Str(Sjis<"　］">()) + "\r\n"),
              std::string::npos)
        << c.what << "\n"
        << fake.console.transcript;
  }
}

// A log, an ID list or a TORVEX.CFG written in UTF-8 stops the run before anything is
// written: with -B and -A, no file is created, renamed, deleted or appended to, and every
// file keeps its bytes. Each stop names its file, says how to convert it and ends through
// the usage screen; TORVEX.CFG's comes before the banner, as -? does.
TEST(RunTest, AUtf8FileStopsTheRunBeforeAnythingIsWritten) {
  const std::string utf8 = "[h=\xE5\x90\x8D\xE7\x84\xA1\xE3\x81\x97\r\n";  // [h=名無し
  const std::string log = Str(Sjis<"001  [94/06/01 21:05]  ABC01234      ようこそ\r\n本文\r\n">());
  const std::string list = Str(Sjis<"ABC01234 たろう\t部屋の主\r\n">());
  const std::string config = "[C=Y\r\n";
  const struct {
    const char* file;
    const char* shown;
    bool banner;
  } cases[] = {
      {"C:\\HP.LOG", "HP.LOG", true},
      {"C:\\ID.LST", "ID.LST", true},
      {"C:\\TORVEX.CFG", "TORVEX.CFG", false},
  };
  const std::string banner = Str(Sjis<"<<<<< ＨＰログ→ＮＩＦ形式変換フィルター >>>>>">());
  const std::string usage_end = Str(Sjis<"(しない)\r\n">());
  for (const auto& c : cases) {
    FakeHost fake;
    fake.files.File("C:\\HP.LOG") = log;
    fake.files.File("C:\\ID.LST") = list;
    fake.files.File("C:\\TORVEX.CFG") = config;
    fake.files.File("C:\\HP.MES") = "old";
    fake.files.File(c.file) = utf8;
    const auto before = fake.files.files;
    fake.process.parameters = {"-B", "-A"};
    EXPECT_EQ(ExitCodeOf([&] { torvex::Run(fake.host); }), 1) << c.file;
    EXPECT_EQ(fake.files.files, before) << c.file;
    EXPECT_TRUE(fake.files.log.empty()) << c.file << ": " << fake.files.log.front();
    const std::string& shown = fake.console.transcript;
    const std::string stop =
        " " + std::string(c.shown) +
        Str(Sjis<" は UTF-8 のファイルです！ 処理を中止します\r\n"
                 " Shift-JIS に変換してください (例: nkf -s または iconv -f UTF-8 -t CP932)\r\n"
                 "\r\nusage : TORVEX [log file name] [option] <CR>\r\n">());
    EXPECT_NE(shown.find(stop), std::string::npos) << c.file << ":\n" << shown;
    EXPECT_EQ(shown.find(banner) != std::string::npos, c.banner) << c.file;
    EXPECT_EQ(shown.substr(shown.size() - usage_end.size()), usage_end) << c.file;
    EXPECT_EQ(fake.process.standard_output, "") << c.file;
  }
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
