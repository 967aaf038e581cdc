// Whole runs on the fake host with faults injected by count: the same run, with a
// configuration, an ID list and a log of message headers, is repeated with file call N (or
// console write N) failing, once and then from N on, for N = 1, 2, ... until no fault fires.
// Every run must end in the run-time error report, in a stop with the usage screen, or
// normally only where the program reports the failure and carries on; a normal end never
// leaves a short or corrupted output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/run.h"
#include "tests/support/bytes.h"
#include "tests/support/case_file.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::ExitCodeOf;
using testing::FakeHost;
using testing::Str;

// Each input spans two blocks, so loading it takes more than one read.
const std::string kConfig = Str(Sjis<"; torvex の設定ファイル\r\n"
                                     "; ID リストにない発言者のハンドル\r\n"
                                     "[h=（名無し）\r\n"
                                     "; Y にすると、すべての発言にコメントの行を付ける\r\n"
                                     "[C=Y\r\n">());
const std::string kIdList = Str(Sjis<"; 会員名簿：ID、ハンドル、備考\r\n"
                                     "ABC01234 たろう\t部屋の主\r\n"
                                     "DEF05678 はなこ\t常連さん\r\n"
                                     "JKL03456 じろう\tたまに来る\r\n"
                                     "MNO07890 さぶろう\t\r\n">());
const std::string kLog = Str(Sjis<"001  [94/06/01 21:05]  ABC01234      ようこそ\r\n"
                                  "最初の発言です。\r\n"
                                  "002  [94/06/01 21:06]  DEF05678      Re:001 どうも\r\n"
                                  "はじめまして。\r\n"
                                  "004  [94/06/01 21:08]  GHI09012      お知らせ\r\n"
                                  "四番目です。\r\n">());

const std::string kNoConfigNotice =
    Str(Sjis<" TORVEX.CFG が見つかりません。実行時オプションで起動します。\r\n">());
const std::string kNoListNotice =
    Str(Sjis<" ＩＤファイルが見つかりません！ すべて代替ハンドルを使用します。 \r\n">());
const std::string kUsageStart = "\r\nusage : TORVEX [log file name] [option] <CR>\r\n";
const std::string kUsageEnd =
    Str(Sjis<"       -K ････････ コメント文字列を出力する　           (しない)\r\n">());
const std::string kStops[] = {
    Str(Sjis<" 入力ファイルが見つかりません！ 処理を中止します\r\n">()),
    Str(Sjis<" 出力ファイルを作成できません！ 処理を中止します\r\n">()),
};

// HP.MES as it must be: with the configuration the unlisted poster is "（名無し）" and every
// entry has a comment line; without the list every poster is unlisted.
std::string converted(bool with_config, bool with_list) {
  const std::string unlisted =
      with_config ? Str(Sjis<"（名無し）">()) + std::string(8, ' ') : std::string(18, ' ');
  const std::string taro = with_list ? Str(Sjis<"たろう">()) + std::string(12, ' ') : unlisted;
  const std::string hanako = with_list ? Str(Sjis<"はなこ">()) + std::string(12, ' ') : unlisted;
  const std::string none = with_config ? Str(Sjis<"  ???へのコメント">()) : "";
  const std::string lines[] = {
      Str(Sjis<"- TORVEX  MES(99):HP→会議室形式変換プログラム Ver 1.00 [01/Jun/94] -">()),
      "001/001   ABC01234  " + taro + Str(Sjis<"ようこそ">()),
      "(99)   94/06/01 21:05" + none,
      "",
      Str(Sjis<"最初の発言です。">()),
      "002/002   DEF05678  " + hanako + Str(Sjis<"Re:001 どうも">()),
      Str(Sjis<"(99)   94/06/01 21:06  001へのコメント">()),
      "",
      Str(Sjis<"はじめまして。">()),
      Str(Sjis<"003/003   ********                    発言者削除 :">()),
      Str(Sjis<"(99)   **/**/** **:**  ???へのコメント">()),
      "",
      "004/004   GHI09012  " + unlisted + Str(Sjis<"お知らせ">()),
      "(99)   94/06/01 21:08" + none,
      "",
      Str(Sjis<"四番目です。">()),
  };
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A failure showing both readably from the first difference on, unless `actual` is `expected`.
void expect_bytes(const std::string& what, const std::string& expected, const std::string& actual) {
  testing::BytePattern pattern;
  pattern.pieces.push_back({expected, false});
  const std::string mismatch = testing::DescribeMismatch(what, pattern, actual);
  if (!mismatch.empty()) ADD_FAILURE() << mismatch;
}

bool shows(const FakeHost& fake, const std::string& text) {
  return fake.console.transcript.find(text) != std::string::npos;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string report_start(int failure) {
  char number[4];
  std::snprintf(number, sizeof number, "%03d", failure);
  return std::string("Runtime error ") + number + " at ";
}

struct CountedRun {
  FakeHost fake;
  int code = 0;

  CountedRun() {
    fake.files.File("C:\\TORVEX.CFG") = kConfig;
    fake.files.File("C:\\ID.LST") = kIdList;
    fake.files.File("C:\\HP.LOG") = kLog;
  }
  void Run() {
    code = ExitCodeOf([&] { torvex::Run(fake.host); });
  }
  // The bytes of a file by its full path; empty when it is missing.
  std::string File(const std::string& path) const {
    const auto found = fake.files.files.find(path);
    return found == fake.files.files.end() ? "" : found->second;
  }
  std::string Output() const { return File("C:\\HP.MES"); }
};

// What a run with a fault that fired must leave. `fault` is the failure number injected;
// `reported` whether the program may report the failed operation and stop or go on.
void check_ending(const CountedRun& run, int fault, bool reported) {
  const FakeHost& fake = run.fake;
  const std::string& console = fake.console.transcript;
  const std::string output = run.Output();
  // The configuration's and the ID list's failed opens are reported, and the run goes on
  // without them.
  const std::string expected =
      converted(!shows(fake, kNoConfigNotice), !shows(fake, kNoListNotice));
  EXPECT_EQ(run.File("C:\\HP.LOG"), kLog);
  EXPECT_EQ(run.File("C:\\ID.LST"), kIdList);
  EXPECT_EQ(run.File("C:\\TORVEX.CFG"), kConfig);
  EXPECT_FALSE(fake.console.cursor_hidden);
  if (reported && run.code == 0) {
    expect_bytes("HP.MES after a normal end", expected, output);
    EXPECT_EQ(fake.process.standard_output, "");
    return;
  }
  // Every block handed on before the end is there, and nothing else.
  expect_bytes("HP.MES, the start of the whole output", expected.substr(0, output.size()), output);
  if (reported && run.code == 1) {
    EXPECT_EQ(fake.process.standard_output, "");
    const std::size_t usage = console.rfind(kUsageStart);
    ASSERT_NE(usage, std::string::npos) << "exit code 1 without the usage screen";
    EXPECT_TRUE(ends_with(console, kUsageEnd)) << "the usage screen is not the end";
    const std::string before = console.substr(0, usage);
    EXPECT_TRUE(ends_with(before, kStops[0]) || ends_with(before, kStops[1]))
        << "the usage screen without a stop message";
    return;
  }
  EXPECT_EQ(run.code, fault);
  const std::string& report = fake.process.standard_output;
  EXPECT_TRUE(report.size() == 33 && report.compare(0, 21, report_start(fault)) == 0 &&
              ends_with(report, ".\r\n"))
      << "not the run-time error report: " << ::testing::PrintToString(report);
}

// How the runs of one counted loop ended.
struct Ends {
  int fired = 0;  // runs in which the fault fired
  int normal = 0;
  int stops = 0;
  int reports = 0;
  int config_notices = 0;
  int list_notices = 0;
};

// The counted loop: N = 1, 2, ... with `arm` making call N fail (and from then on), until a
// run makes fewer than N calls (`calls`); that clean run must convert the whole log. Stops
// at the first N that fails a check.
template <typename Arm, typename Calls>
Ends every_count_fails(int fault, bool reported, Arm arm, Calls calls) {
  Ends ends;
  const bool failed_before = ::testing::Test::HasFailure();
  for (int n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " failing");
    CountedRun run;
    arm(run.fake, n);
    run.Run();
    if (calls(run.fake) < n) {
      EXPECT_EQ(run.code, 0);
      expect_bytes("HP.MES of the run without a fault", converted(true, true), run.Output());
      return ends;
    }
    check_ending(run, fault, reported);
    ++ends.fired;
    ends.normal += run.code == 0;
    ends.stops += run.code == 1;
    ends.reports += run.code == fault;
    ends.config_notices += shows(run.fake, kNoConfigNotice);
    ends.list_notices += shows(run.fake, kNoListNotice);
    if (!failed_before && ::testing::Test::HasFailure()) return ends;
  }
}

TEST(CountedFaultsTest, EveryFileCallFailingEndsInTheReportAStopOrAFullOutput) {
  const Ends once = every_count_fails(
      kDriveNotReady, true, [](FakeHost& fake, int n) { fake.files.fail_at = n; },
      [](const FakeHost& fake) { return fake.files.calls; });
  // The list's open is reported and the run goes on; a failed first open of the
  // configuration is not even reported, as the search finds it again.
  EXPECT_GE(once.list_notices, 1);
  EXPECT_GE(once.normal, 1);
  EXPECT_GE(once.stops, 1);
  EXPECT_GE(once.reports, 1);

  const Ends from_then_on = every_count_fails(
      kDriveNotReady, true,
      [](FakeHost& fake, int n) {
        fake.files.fail_at = n;
        fake.files.fail_from_then_on = true;
      },
      [](const FakeHost& fake) { return fake.files.calls; });
  EXPECT_GE(from_then_on.config_notices, 1);
  EXPECT_GE(from_then_on.list_notices, 1);
  EXPECT_EQ(from_then_on.normal, 0);
}

TEST(CountedFaultsTest, EveryConsoleWriteFailingEndsInTheReport) {
  for (const bool from_then_on : {false, true}) {
    SCOPED_TRACE(from_then_on ? "from then on" : "once");
    const Ends ends = every_count_fails(
        kWriteFault, false,
        [&](FakeHost& fake, int n) {
          fake.console.fail_at = n;
          fake.console.fail_from_then_on = from_then_on;
        },
        [](const FakeHost& fake) { return fake.console.calls; });
    EXPECT_GT(ends.fired, 0);
    EXPECT_EQ(ends.reports, ends.fired);
  }
}

// Between any two of this run's name operations, outside the log's lock (inside it runs of
// this program wait for one another), the log is moved to the backup name by another run with
// -B (which deletes the older backup first, as a backup rename does), or deleted by the user.
// Nothing is lost that the run could keep: the log stays under one of its two names unless
// the user deleted it, the older backup goes only where the log takes its place, and the run
// converts the log whole, stops because it found no log, or reports the failed call.
TEST(CountedFaultsTest, AnotherRunOrTheUserBetweenAnyTwoNameCallsLosesNothing) {
  const std::string older_backup = "an older backup\r\n";
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "another run moves the log" : "the user deletes the log");
    int interfered = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("before name call " + std::to_string(n));
      CountedRun run;
      run.fake.process.parameters = {"-B"};
      run.fake.files.File("C:\\HP.BAK") = older_backup;
      bool acted = false;
      run.fake.files.between_names_at = n;
      run.fake.files.between_names = [&](testing::FakeFileSystem& files) {
        if (files.files.count("C:\\HP.LOG") == 0 || !files.locked.empty()) return;
        acted = true;
        if (moved) static_cast<void>(files.Delete(Bytes("C:\\HP.BAK")));
        ASSERT_EQ(moved ? files.Rename(Bytes("C:\\HP.LOG"), Bytes("C:\\HP.BAK"))
                        : files.Delete(Bytes("C:\\HP.LOG")),
                  kOk);
      };
      run.Run();
      if (run.fake.files.name_calls < n) break;
      if (!acted) continue;
      ++interfered;
      const std::string backup = run.File("C:\\HP.BAK");
      if (moved) {
        EXPECT_TRUE(run.File("C:\\HP.LOG") == kLog || backup == kLog) << "the log is lost";
      }
      EXPECT_TRUE(backup == older_backup || backup == kLog)
          << "the older backup went without the log in its place";
      EXPECT_EQ(run.File("C:\\ID.LST"), kIdList);
      if (run.code == 0) {
        expect_bytes("HP.MES", converted(true, true), run.Output());
      } else if (run.code == 1) {
        EXPECT_TRUE(shows(run.fake, kStops[0])) << "exit code 1 without the not-found stop";
      } else {
        EXPECT_EQ(run.fake.process.standard_output.compare(0, 21, report_start(run.code)), 0)
            << "exit code " << run.code << " without the report";
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(interfered, 3);
  }
}

}  // namespace
}  // namespace torvex
