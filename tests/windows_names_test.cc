// Whole runs of torvex.exe under wine (./dev.sh windows) in folders and with parameters whose
// names Windows holds in Unicode: a deep folder, a path past 260 characters, folders whose
// names code page 932 lacks, and names that a best-fit conversion would turn into other
// names. Each run starts in a scratch directory whose names are UTF-8, as wine shows them to
// Windows, and must touch nothing but the files it names: every file's bytes are compared
// before and after. Then the runs started from Explorer, with the log dropped onto
// torvex.exe: in a console window of their own, faked by TORVEX_CONSOLE_PROCESSES (the runs
// here have no console window), and one real one, which wine's start makes. On other hosts
// these tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/case_file.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using testing::CaseError;
using testing::CaseLine;
using testing::ProcessResult;

// The named blocks of the golden cases ({BANNER}, {USAGE}, ...).
const testing::NamedBlocks& blocks_of() {
  static const testing::NamedBlocks blocks = [] {
    testing::NamedBlocks read;
    CaseError error;
    const std::string text = testing::ReadFile(TORVEX_SOURCE_DIR "/tests/cases/blocks.txt");
    EXPECT_TRUE(testing::ParseBlocks(text, read, error)) << error.what;
    return read;
  }();
  return blocks;
}

// The bytes of lines written as the body of a golden case: UTF-8 text in Shift-JIS, escapes
// such as {SP*12} and {TAB}, blocks such as {BANNER}, each line ended by CR LF.
std::string lines_of(const std::vector<std::string>& lines) {
  std::vector<CaseLine> body;
  for (const std::string& line : lines) body.push_back({static_cast<int>(body.size()) + 1, line});
  const testing::LineContext context{"", true, &blocks_of()};
  testing::BytePattern bytes;
  CaseError error;
  EXPECT_TRUE(testing::BodyBytes(body, context, bytes, error)) << error.line << ": " << error.what;
  return bytes.Plain();
}

// A run's input: the log, the ID list and the configuration, whose handle and settings
// show in the output: "[c=yes" adds "???へのコメント" to a header without a reference,
// "[d=no" drops the program's title line, "[h=Taro" is the unlisted poster's handle.
const std::string& log_file() {
  static const std::string bytes = lines_of({
      "HP>READNEW",
      "001  [94/06/01 21:05]  ABC01234      ようこそ",
      "最初の発言です。",
      "002  [94/06/01 21:06]  DEF05678      Re:001 どうも",
      "はじめまして。",
  });
  return bytes;
}
const std::string& id_list_file() {
  static const std::string bytes = lines_of({"ABC01234 たろう{TAB}部屋の主"});
  return bytes;
}
const std::string& config_file() {
  static const std::string bytes = lines_of({"[c=yes", "[d=no", "[h=Taro"});
  return bytes;
}
const std::string& converted_file() {
  static const std::string bytes = lines_of({
      "HP>READNEW",
      "001/001   ABC01234  たろう{SP*12}ようこそ",
      "(99)   94/06/01 21:05  ???へのコメント",
      "",
      "最初の発言です。",
      "002/002   DEF05678  Taro{SP*14}Re:001 どうも",
      "(99)   94/06/01 21:06  001へのコメント",
      "",
      "はじめまして。",
  });
  return bytes;
}
// The console of a run that converts them, its input and output lines as given.
std::string converting_console(const std::string& input_line, const std::string& output_line) {
  return lines_of({
      "{BANNER}",
      input_line,
      output_line,
      "［ＩＤファイル　＝　ID.LST　］",
      "　現在 001 番の発言を変換中です",
      "　現在 002 番の発言を変換中です",
      "[DEF05678]のハンドルはめ込みに失敗しました",
      "　002 番の発言までを変換しました",
  });
}

// Every file below `root` with its bytes, by its path below `root`; a directory as "/".
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string& root) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string below = entry.path().lexically_relative(root).generic_string();
    tree[below] = entry.is_directory() ? "/" : testing::ReadFile(entry.path().string());
  }
  return tree;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The program's input files in `directory` (below the scratch directory).
void write_inputs(const fs::path& directory) {
  write_file(directory / "HP.LOG", log_file());
  write_file(directory / "ID.LST", id_list_file());
  write_file(directory / "TORVEX.CFG", config_file());
}

class WindowsNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::HostUnderTest() != testing::TestedHost::kWindows) {
      GTEST_SKIP() << "torvex.exe under wine only (TORVEX_TEST_WINDOWS_EXE)";
    }
  }

  // Runs torvex.exe in `directory` (below the scratch directory) with `arguments` (UTF-8).
  ProcessResult Run(const std::string& directory, const std::vector<std::string>& arguments) {
    testing::ProcessRun run;
    run.directory = (fs::path(scratch_.path()) / directory).string();
    run.arguments = arguments;
    run.environment = testing::ReproducibleEnvironment();
    return testing::RunTorvex(run);
  }

  // Expects the run to have left the scratch directory as `before` with `made` added.
  void ExpectTouchedOnly(const Tree& before, const Tree& made) const {
    Tree expected = before;
    for (const auto& [name, bytes] : made) expected[name] = bytes;
    const Tree after = snapshot(scratch_.path());
    for (const auto& [name, bytes] : expected) {
      const auto found = after.find(name);
      if (found == after.end()) {
        ADD_FAILURE() << name << " is missing after the run";
      } else if (found->second != bytes) {
        ADD_FAILURE() << name << " holds other bytes after the run:\n"
                      << testing::RenderBytes(found->second) << "\nexpected:\n"
                      << testing::RenderBytes(bytes);
      }
    }
    for (const auto& [name, bytes] : after) {
      if (expected.count(name) == 0) ADD_FAILURE() << name << " was made by the run";
    }
  }

  testing::TempDirectory scratch_;
};

TEST_F(WindowsNamesTest, DeepFolderConvertsWithItsOwnListAndSettings) {
  // 68 bytes in Shift-JIS below the scratch directory, and so past the 79 bytes that a DOS
  // path held: Z:\TMP\TORVEX-TEST-XXXXXX\ONEDRIVE - 株式会社サンプル\... is 94 bytes.
  const std::string folder = "OneDrive - 株式会社サンプル/ドキュメント/パソコン通信のログ/1994年";
  write_inputs(fs::path(scratch_.path()) / folder);
  const Tree before = snapshot(scratch_.path());

  const ProcessResult result = Run(folder, {});

  EXPECT_EQ(result.exit_code, 0) << testing::RenderBytes(result.standard_error);
  EXPECT_EQ(result.standard_error,
            converting_console("［入力ファイル　＝　HP.LOG　］", "［出力ファイル　＝　HP.MES　］"))
      << testing::RenderBytes(result.standard_error);
  ExpectTouchedOnly(before, {{folder + "/HP.MES", converted_file()}});
}

TEST_F(WindowsNamesTest, PathsPastTwoHundredSixtyCharactersAreReadAndWritten) {
  // The log is read from, and the output written to, a folder two folders of 120 letters
  // down: every full name there is past 260 characters.
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  const std::string dos = std::string(120, 'd') + "\\" + std::string(120, 'e');
  write_inputs(scratch_.path());
  write_file(fs::path(scratch_.path()) / deep / "HP.LOG", log_file());
  fs::remove(fs::path(scratch_.path()) / "HP.LOG");
  const Tree before = snapshot(scratch_.path());

  const ProcessResult result = Run("", {"-I" + dos, "-O" + dos + "\\OUT.MES"});

  EXPECT_EQ(result.exit_code, 0) << testing::RenderBytes(result.standard_error);
  EXPECT_EQ(result.standard_error,
            converting_console("［入力ファイル　＝　" + dos + "\\HP.LOG　］",
                               "［出力ファイル　＝　" + dos + "\\OUT.MES　］"))
      << testing::RenderBytes(result.standard_error);
  ExpectTouchedOnly(before, {{deep + "/OUT.MES", converted_file()}});
}

TEST_F(WindowsNamesTest, ParameterHoldsTheLongestPathWhole) {
  // An output name of 4095 bytes, the longest path, that leads back to the run's directory
  // through "X\..\"; one byte more, or far more, and it names no file. None is cut to a
  // shorter name (HP.ME, HP.M), which would be another file.
  std::string back;
  for (int i = 0; i < 817; ++i) back += "X\\..\\";
  const struct {
    std::string name;
    bool written;
  } cases[] = {
      {back + ".\\.\\HP.MES", true},
      {back + ".\\.\\\\HP.MES", false},
      {back + back + "HP.MES", false},
  };
  ASSERT_EQ(cases[0].name.size(), 4095u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    fs::remove_all(scratch_.path() + "/run");
    write_inputs(scratch_.path() + "/run");
    const Tree before = snapshot(scratch_.path());

    const ProcessResult result = Run("run", {"-O" + c.name});

    const std::string input = "［入力ファイル　＝　HP.LOG　］";
    // A parameter holds "-O" and one byte more than the longest path.
    const std::string output = "［出力ファイル　＝　" + c.name.substr(0, 4096) + "　］";
    if (c.written) {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.standard_error, converting_console(input, output))
          << testing::RenderBytes(result.standard_error);
      ExpectTouchedOnly(before, {{"run/HP.MES", converted_file()}});
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.standard_error,
                lines_of({"{BANNER}", input, output,
                          "{SP}出力ファイルを作成できません！ 処理を中止します", "{USAGE}"}))
          << testing::RenderBytes(result.standard_error);
      ExpectTouchedOnly(before, {});
    }
  }
}

TEST_F(WindowsNamesTest, FoldersOutsideCodePage932FindAndWriteTheirFiles) {
  // José and 한국어 have no Shift-JIS name; the run finds its files in them all the same.
  for (const char* const name : {"Jos\u00E9", "\uD55C\uAD6D\uC5B4", "Jos\u00E9/logs"}) {
    const std::string folder = name;
    SCOPED_TRACE(folder);
    write_inputs(fs::path(scratch_.path()) / folder);
    const Tree before = snapshot(scratch_.path());

    const ProcessResult result = Run(folder, {});

    EXPECT_EQ(result.exit_code, 0) << testing::RenderBytes(result.standard_error);
    EXPECT_EQ(result.standard_error, converting_console("［入力ファイル　＝　HP.LOG　］",
                                                        "［出力ファイル　＝　HP.MES　］"))
        << testing::RenderBytes(result.standard_error);
    ExpectTouchedOnly(before, {{folder + "/HP.MES", converted_file()}});
  }
}

TEST_F(WindowsNamesTest, CurrentFolderIsNeverItsBestFitNeighbour) {
  // dirÖ beside dirO, a¥b (U+00A5) beside a\b: a best fit would read and write the
  // neighbour's files. Each run converts its own folder's log and touches nothing else.
  for (const auto& [folder, neighbour] :
       {std::pair<std::string, std::string>{"dir\u00D6", "dirO"}, {"a\u00A5b", "a/b"}}) {
    SCOPED_TRACE(folder);
    write_inputs(fs::path(scratch_.path()) / folder);
    write_inputs(fs::path(scratch_.path()) / neighbour);
    const Tree before = snapshot(scratch_.path());

    const ProcessResult result = Run(folder, {});

    EXPECT_EQ(result.exit_code, 0) << testing::RenderBytes(result.standard_error);
    ExpectTouchedOnly(before, {{folder + "/HP.MES", converted_file()}});
  }
}

TEST_F(WindowsNamesTest, ParameterNamesAreNeverTheirBestFitNeighbours) {
  // -OHPÖ.MES beside HPO.MES, -O..¥X.MES beside ..\X.MES: the character without a Shift-JIS
  // form shows as "?", which no name holds, so the output cannot be created and the run
  // stops before it writes anything.
  const struct {
    std::string directory;
    std::vector<std::string> arguments;
    std::string shown_output;
  } cases[] = {
      {"one", {"-OHP\u00D6.MES"}, "HP?.MES"},
      {"two/run", {"-O..\u00A5X.MES"}, "..?X.MES"},
  };
  write_file(fs::path(scratch_.path()) / "one/HPO.MES", "the neighbour's output");
  write_file(fs::path(scratch_.path()) / "two/X.MES", "the neighbour's output");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown_output);
    write_inputs(fs::path(scratch_.path()) / c.directory);
    const Tree before = snapshot(scratch_.path());

    const ProcessResult result = Run(c.directory, c.arguments);

    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_error,
              lines_of({"{BANNER}", "［入力ファイル　＝　HP.LOG　］",
                        "［出力ファイル　＝　" + c.shown_output + "　］",
                        "{SP}出力ファイルを作成できません！ 処理を中止します", "{USAGE}"}))
        << testing::RenderBytes(result.standard_error);
    ExpectTouchedOnly(before, {});
  }
}

// The line every end but a break writes in a window of its own, before it waits for a key.
const std::string& press_a_key_line() {
  static const std::string bytes = lines_of({"何かキーを押すと終了します"});
  return bytes;
}

// The name wine gives a host path: drive Z: is the root.
std::string windows_name(const fs::path& path) {
  std::string name = "Z:" + path.string();
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

class ExplorerStartTest : public WindowsNamesTest {
 protected:
  void SetUp() override {
    WindowsNamesTest::SetUp();
    if (IsSkipped()) return;
    write_inputs(fs::path(scratch_.path()) / "logs");
    fs::create_directories(fs::path(scratch_.path()) / "elsewhere");
  }

  std::string dropped_log() const {
    return windows_name(fs::path(scratch_.path()) / "logs/HP.LOG");
  }

  // Runs torvex.exe in "elsewhere" as the only process of its console (`processes` 1) or
  // as one of two, as from a command prompt; the standard input is empty.
  ProcessResult RunIn(int processes, const std::vector<std::string>& arguments) {
    testing::ProcessRun run;
    run.directory = scratch_.path() + "/elsewhere";
    run.arguments = arguments;
    run.environment = testing::ReproducibleEnvironment();
    run.environment["TORVEX_CONSOLE_PROCESSES"] = std::to_string(processes);
    return testing::RunTorvex(run);
  }
};

TEST_F(ExplorerStartTest, DroppedLogConvertsInItsFolderAndTheEndWaitsForAKey) {
  const Tree before = snapshot(scratch_.path());

  // The standard input is empty: its end ends the wait.
  const ProcessResult result = RunIn(1, {dropped_log()});

  EXPECT_EQ(result.exit_code, 0) << testing::RenderBytes(result.standard_error);
  // The log by its name alone, as a run started in its folder names it; the ID list and
  // TORVEX.CFG beside it are the ones read, and the output is written beside it.
  EXPECT_EQ(result.standard_error,
            converting_console("［入力ファイル　＝　HP.LOG　］", "［出力ファイル　＝　HP.MES　］") +
                press_a_key_line())
      << testing::RenderBytes(result.standard_error);
  ExpectTouchedOnly(before, {{"logs/HP.MES", converted_file()}});
}

TEST_F(ExplorerStartTest, EveryEndWaitsForAKeyInAWindowOfItsOwn) {
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
  } cases[] = {
      {{"-?"}, 1},                                                       // the usage screen
      {{windows_name(fs::path(scratch_.path()) / "logs/NONE.LOG")}, 1},  // a stop
      {{"--version"}, 0},
      {{}, 1},  // double-clicked: the current folder holds no log
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    const ProcessResult result = RunIn(1, c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    const std::string& line = press_a_key_line();
    ASSERT_GE(result.standard_error.size(), line.size())
        << testing::RenderBytes(result.standard_error);
    EXPECT_EQ(result.standard_error.substr(result.standard_error.size() - line.size()), line)
        << testing::RenderBytes(result.standard_error);
    EXPECT_EQ(result.standard_error.find(line), result.standard_error.size() - line.size());
  }
}

TEST_F(ExplorerStartTest, CommandPromptStartKeepsItsFolderAndDoesNotWait) {
  const ProcessResult result = RunIn(2, {dropped_log()});

  // The log keeps its whole name, the current folder stays, and so the ID list and the
  // settings beside the log are not read; no line asks for a key.
  const std::string input_line = lines_of({"［入力ファイル　＝　" + dropped_log() + "　］"});
  EXPECT_NE(result.standard_error.find(input_line), std::string::npos)
      << testing::RenderBytes(result.standard_error);
  EXPECT_NE(result.standard_error.find(
                lines_of({"{SP}TORVEX.CFG が見つかりません。実行時オプションで起動します。"})),
            std::string::npos);
  EXPECT_EQ(result.standard_error.find(press_a_key_line()), std::string::npos)
      << testing::RenderBytes(result.standard_error);
}

TEST_F(ExplorerStartTest, RealStartInANewConsoleConvertsInTheLogsFolder) {
  // wine's start /wait gives torvex.exe a console of its own, as Explorer does; that console
  // has no window here and takes no key, so the wait ends at once.
  const Tree before = snapshot(scratch_.path());
  testing::ProcessRun run;
  run.program = "/usr/bin/wine";
  run.directory = scratch_.path() + "/elsewhere";
  run.environment = testing::ReproducibleEnvironment();
  const char* prefix = std::getenv("WINEPREFIX");
  const char* home = std::getenv("HOME");
  run.environment.insert(
      {{"PATH", "/usr/bin:/bin"},
       {"HOME", "/nonexistent"},
       {"WINEPREFIX", prefix != nullptr ? std::string(prefix)
                                        : std::string(home != nullptr ? home : "") + "/.wine"},
       {"WINEDEBUG", "-all"},
       {"LC_ALL", "C.UTF-8"}});
  run.arguments = {"start", "/wait", "/unix", std::getenv("TORVEX_TEST_WINDOWS_EXE"),
                   dropped_log()};

  const ProcessResult result = testing::RunProgram(run);

  EXPECT_FALSE(result.killed);
  ExpectTouchedOnly(before, {{"logs/HP.MES", converted_file()}});
}

}  // namespace
}  // namespace torvex
