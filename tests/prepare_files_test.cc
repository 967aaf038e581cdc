// Preparing the input and output files on the fake file system: free space, names, the
// backup rename and its failures, append, and the stops.
#include "files/prepare_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "convert/line_reader.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::ExitCodeOf;
using testing::FakeHost;
using testing::Str;

std::string console_line(ByteView bytes) { return Str(bytes) + "\r\n"; }

const std::string kUsageStart = "\r\nusage : TORVEX [log file name] [option] <CR>\r\n";

struct Preparation {
  FakeHost fake;
  Settings settings;
  int code = 0;

  // PrepareFiles; the exit code when it ended the process, -1 when it returned.
  int Prepare() {
    TextFile in(fake.host), out(fake.host);
    code = ExitCodeOf([&] {
      PrepareFiles(fake.host, settings, in, out);
      out.WriteText("new");
      out.CloseFile();
      in.CloseFile();
    });
    return code;
  }
  const std::string& console() const { return fake.console.transcript; }
  bool Shows(const std::string& text) const { return console().find(text) != std::string::npos; }
};

const std::string kSpaceStop =
    console_line(Sjis<"出力先の空き容量が足りません！ 処理を中止します。">());
const std::string kWarning =
    console_line(Sjis<"警告：出力先の空き容量が足りなくなるかも知れません。">());

TEST(PrepareFilesTest, FreeSpaceAgainstTheLogAndATenthMore) {
  const struct {
    std::int64_t free;
    bool stop, warning;
  } cases[] = {{999, true, false}, {1000, false, true}, {1050, false, true}, {1100, false, false}};
  for (const auto& c : cases) {
    Preparation run;
    run.fake.files.File("C:\\HP.LOG") = std::string(1000, 'x');
    run.fake.files.free_bytes['C'] = c.free;
    EXPECT_EQ(run.Prepare(), c.stop ? 1 : -1) << c.free;
    EXPECT_EQ(run.Shows(kSpaceStop), c.stop) << c.free;
    EXPECT_EQ(run.Shows(kWarning), c.warning) << c.free;
    if (c.stop) {
      EXPECT_TRUE(run.Shows(
          kSpaceStop + console_line(Sjis<"出力先を C:\\ から変更してください ">()) + kUsageStart));
      EXPECT_FALSE(run.fake.files.Exists("C:\\HP.MES"));
    }
    if (c.warning) {
      EXPECT_TRUE(run.Shows(
          kWarning + "\r\n" +
          console_line(Sjis<"　　　もし[Runtime error 101 at xxxx:yyyy] が出たら、  ">()) +
          console_line(Sjis<"　　　Disk Fullエラーです。">()) +
          console_line(Sjis<"　　　その時は、出力先を C:\\ から変更してください。  ">())));
    }
  }
}

TEST(PrepareFilesTest, AnOldOutputCountsAsFreeUnlessAppendedTo) {
  for (const bool append : {false, true}) {
    Preparation run;
    run.fake.files.File("C:\\HP.LOG") = std::string(1000, 'x');
    run.fake.files.File("C:\\HP.MES") = std::string(500, 'o');
    run.fake.files.free_bytes['C'] = 1000;
    if (append) run.settings.AppendFlag = "a";
    EXPECT_EQ(run.Prepare(), -1);
    EXPECT_EQ(run.Shows(kWarning), append);  // 1000 + 500 free without append
    EXPECT_EQ(run.fake.files.File("C:\\HP.MES"), append ? std::string(500, 'o') + "new" : "new");
  }
}

TEST(PrepareFilesTest, AnInvalidOutputDriveHasNoSpace) {
  Preparation run;
  run.fake.files.File("C:\\HP.LOG") = "x";
  run.settings.OutputPath = "Q:\\OUT\\";
  EXPECT_EQ(run.Prepare(), 1);
  EXPECT_TRUE(
      run.Shows(kSpaceStop + console_line(Sjis<"出力先を Q:\\OUT\\ から変更してください ">())));
}

TEST(PrepareFilesTest, OutputNames) {
  const std::string so = Str(Sjis<"ソ">());  // second byte 5Ch
  const struct {
    std::string log, output, shown, file;
  } cases[] = {
      {"", "", "HP.MES", "C:\\HP.MES"},
      {"HPLOG", "", "HPLOG.MES", "C:\\HPLOG.MES"},
      {"HP.LOG", "A:", "A:HP.MES", "A:\\HP.MES"},
      {"HP.LOG", "A:\\OUT\\", "A:\\OUT\\HP.MES", "A:\\OUT\\HP.MES"},
      {"HP.LOG", "A:\\OUT", "A:\\OUT", "A:\\OUT"},
      {"HP.LOG", "X.TXT", "X.TXT", "C:\\X.TXT"},
      {"HP.LOG", "A:\\" + so, "A:\\" + so + "HP.MES", "A:\\" + so + "HP.MES"},
      {"OLD.DAY.LOG", "", "OLD.MES", "C:\\OLD.MES"},
  };
  for (const auto& c : cases) {
    Preparation run;
    if (c.output == "A:\\OUT\\") run.fake.files.directories = {"A:\\OUT"};
    const std::string log = c.log.empty() ? "HP.LOG" : c.log;
    run.fake.files.File("C:\\" + log) = "x";
    run.settings.LogFileName = PathText(std::string_view(c.log));
    run.settings.OutputPath = PathText(std::string_view(c.output));
    EXPECT_EQ(run.Prepare(), -1) << c.output;
    EXPECT_TRUE(run.Shows(Str(Sjis<"［出力ファイル　＝　">()) + c.shown + Str(Sjis<"　］">())))
        << c.output;
    EXPECT_EQ(run.fake.files.File(c.file), "new") << c.output;
  }
}

TEST(PrepareFilesTest, BackupRename) {
  {
    Preparation run;  // no backup yet: renamed, read from the backup
    run.fake.files.File("C:\\HPLOG") = "log";
    run.settings.LogFileName = "HPLOG";
    run.settings.RenameFlag = "b";
    EXPECT_EQ(run.Prepare(), -1);
    EXPECT_FALSE(run.fake.files.Exists("C:\\HPLOG"));
    EXPECT_EQ(run.fake.files.File("C:\\HPLOG.BAK"), "log");
    EXPECT_EQ(run.fake.files.File("C:\\HPLOG.MES"), "new");
  }
  {
    Preparation run;  // an older backup is deleted and the rename repeated, without a message
    run.fake.files.File("C:\\HP.LOG") = "log";
    run.fake.files.File("C:\\HP.BAK") = "older";
    run.settings.RenameFlag = "b";
    EXPECT_EQ(run.Prepare(), -1);
    EXPECT_EQ(run.fake.files.File("C:\\HP.BAK"), "log");
    EXPECT_EQ(run.fake.files.log,
              (std::vector<std::string>{"delete C:\\HP.BAK", "rename C:\\HP.LOG C:\\HP.BAK",
                                        "create C:\\HP.MES"}));
    EXPECT_FALSE(run.Shows(Str(Sjis<"リネーム">())));
  }
  {
    Preparation run;  // a write-protected disk: neither rename nor delete; the log keeps its name
    run.fake.files.File("C:\\HP.LOG") = "log";
    run.fake.files.File("C:\\HP.BAK") = "older";
    run.fake.files.rename_failure = kWriteProtected;
    run.fake.files.delete_failure = kWriteProtected;
    run.settings.RenameFlag = "b";
    EXPECT_EQ(run.Prepare(), 1);
    EXPECT_TRUE(run.Shows(console_line(Sjis<" リネームに失敗しました。処理を中止します">()) +
                          console_line(Sjis<" xxxx.BAK ファイルが削除できませんでした">()) +
                          kUsageStart));
    EXPECT_EQ(run.fake.files.File("C:\\HP.LOG"), "log");
    EXPECT_FALSE(run.fake.files.Exists("C:\\HP.MES"));
  }
  {
    Preparation run;  // a log already named as its backup is read in place
    run.fake.files.File("C:\\X.BAK") = "log";
    run.settings.LogFileName = "x.bak";
    run.settings.RenameFlag = "b";
    EXPECT_EQ(run.Prepare(), -1);
    EXPECT_EQ(run.fake.files.File("C:\\X.BAK"), "log");
    EXPECT_EQ(run.fake.files.log, (std::vector<std::string>{"create C:\\X.MES"}));
  }
}

// Another run of the program may move the same log between this run's open and its
// rename: the log is then read where the other run put it, and never deleted.
TEST(PrepareFilesTest, TheBackupRenameNeverDeletesTheLog) {
  const auto move_log = [](testing::FakeFileSystem& files) {
    static_cast<void>(files.Delete(Bytes("C:\\HP.BAK")));  // none may be there
    ASSERT_EQ(files.Rename(Bytes("C:\\HP.LOG"), Bytes("C:\\HP.BAK")), kOk);
  };
  for (const bool older_backup : {false, true}) {
    Preparation run;
    run.fake.files.File("C:\\HP.LOG") = "log";
    if (older_backup) run.fake.files.File("C:\\HP.BAK") = "older";
    run.settings.RenameFlag = "b";
    run.fake.files.before_rename = move_log;
    EXPECT_EQ(run.Prepare(), -1) << older_backup;
    EXPECT_EQ(run.fake.files.File("C:\\HP.BAK"), "log") << older_backup;
    EXPECT_EQ(run.fake.files.File("C:\\HP.MES"), "new") << older_backup;
    EXPECT_EQ(run.fake.files.log.back(), "create C:\\HP.MES") << older_backup;
    EXPECT_EQ(run.fake.files.locked, "") << older_backup;
  }
  {
    Preparation run;  // the log is gone altogether: the older backup stays, the run stops
    run.fake.files.File("C:\\HP.LOG") = "log";
    run.fake.files.File("C:\\HP.BAK") = "older";
    run.settings.RenameFlag = "b";
    run.fake.files.before_rename = [](testing::FakeFileSystem& files) {
      files.files.erase("C:\\HP.LOG");
    };
    EXPECT_EQ(run.Prepare(), 1);
    EXPECT_TRUE(run.Shows(console_line(Sjis<" 入力ファイルが見つかりません！ 処理を中止します">()) +
                          kUsageStart));
    EXPECT_EQ(run.fake.files.File("C:\\HP.BAK"), "older");
    EXPECT_FALSE(run.fake.files.Exists("C:\\HP.MES"));
  }
  {
    Preparation run;  // the backup step holds the log's lock while it renames
    run.fake.files.File("C:\\HP.LOG") = "log";
    run.settings.RenameFlag = "b";
    std::string locked_at_rename;
    run.fake.files.before_rename = [&](testing::FakeFileSystem& files) {
      locked_at_rename = files.locked;
    };
    EXPECT_EQ(run.Prepare(), -1);
    EXPECT_EQ(locked_at_rename, "C:\\HP.LOG");
  }
}

// Another run may move the log to its backup name after this run measured it and before it
// opens it: the log is then read there, with -B or without, and every message converted. A
// log deleted at that point is a missing log, and an older backup is never read for it.
TEST(PrepareFilesTest, ALogMovedBeforeItsOpenIsReadUnderTheBackupName) {
  const std::string log =
      "001  [94/06/01 21:05]  ABC01234      first\r\none\r\n"
      "002  [94/06/01 21:06]  ABC01234      second\r\ntwo\r\n";
  const std::string converted =
      Str(ProgramTitleLine()) + "\r\n" + "001/001   ABC01234" + std::string(20, ' ') + "first\r\n" +
      "(99)   94/06/01 21:05\r\n\r\none\r\n" + "002/002   ABC01234" + std::string(20, ' ') +
      "second\r\n" + "(99)   94/06/01 21:06\r\n\r\ntwo\r\n";
  const struct {
    const char* what;
    bool backup_flag, older_backup, moved;
  } cases[] = {
      {"moved, -B", true, false, true},       {"moved over an older backup, -B", true, true, true},
      {"moved, no -B", false, false, true},   {"deleted, -B", true, true, false},
      {"deleted, no -B", false, true, false},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    fake.files.File("C:\\HP.LOG") = log;
    if (c.older_backup) fake.files.File("C:\\HP.BAK") = "older\r\n";
    if (c.backup_flag) fake.process.parameters = {"-B"};
    bool acted = false;
    fake.files.before_open = [&](testing::FakeFileSystem& files, const std::string& full) {
      if (acted || full != "C:\\HP.LOG") return;
      acted = true;
      if (!c.moved) {
        files.files.erase(full);
        return;
      }
      static_cast<void>(files.Delete(Bytes("C:\\HP.BAK")));  // none may be there
      ASSERT_EQ(files.Rename(Bytes(full), Bytes("C:\\HP.BAK")), kOk);
    };
    const int code = ExitCodeOf([&] { torvex::Run(fake.host); });
    EXPECT_TRUE(acted) << c.what;
    EXPECT_EQ(fake.process.standard_output, "") << c.what;
    EXPECT_FALSE(fake.files.Exists("C:\\HP.LOG")) << c.what;
    if (c.moved) {
      EXPECT_EQ(code, 0) << c.what;
      EXPECT_EQ(fake.files.File("C:\\HP.BAK"), log) << c.what;
      EXPECT_EQ(fake.files.File("C:\\HP.MES"), converted) << c.what;
    } else {
      EXPECT_EQ(code, 1) << c.what;
      EXPECT_NE(fake.console.transcript.find(
                    console_line(Sjis<" 入力ファイルが見つかりません！ 処理を中止します">()) +
                    kUsageStart),
                std::string::npos)
          << c.what;
      EXPECT_EQ(fake.files.File("C:\\HP.BAK"), "older\r\n") << c.what;
      EXPECT_FALSE(fake.files.Exists("C:\\HP.MES")) << c.what;
    }
  }
}

// A full path is never cut: below a current directory of 200 bytes, the output named
// relative to it is created there, and one longer than the longest path names no file.
TEST(PrepareFilesTest, AFullPathIsNeverCut) {
  const std::string a(66, 'A'), b(66, 'B'), c(66, 'C');
  const std::string deep = "C:\\" + a + "\\" + b + "\\" + c;
  for (const bool too_long : {false, true}) {
    Preparation run;
    run.fake.files.directories = {"C:\\" + a, "C:\\" + a + "\\" + b, deep};
    run.fake.files.current.path = PathText(std::string_view(deep.substr(2)));
    run.fake.files.File("C:\\ROOT.LOG") = "log";
    run.settings.LogFileName = "C:\\ROOT.LOG";
    run.settings.OutputPath = PathText(std::string_view(
        too_long ? std::string(kMaxPath - deep.size(), 'N') + ".MES" : std::string("new.mes")));
    EXPECT_EQ(run.Prepare(), too_long ? 1 : -1);
    EXPECT_EQ(run.Shows(console_line(Sjis<" 出力ファイルを作成できません！ 処理を中止します">())),
              too_long);
    EXPECT_EQ(run.fake.files.Exists(deep + "\\NEW.MES"), !too_long);
    EXPECT_EQ(run.fake.files.files.size(), too_long ? 1u : 2u);
  }
}

// The free-space lines name the output directory whole.
TEST(PrepareFilesTest, TheFreeSpaceStopShowsALongDirectoryWhole) {
  Preparation run;
  const std::string directory = "C:\\" + std::string(120, 'O') + "\\";
  run.fake.files.directories.insert(directory.substr(0, directory.size() - 1));
  run.fake.files.File("C:\\HP.LOG") = std::string(1000, 'x');
  run.fake.files.free_bytes['C'] = 10;
  run.settings.OutputPath = PathText(std::string_view(directory));
  EXPECT_EQ(run.Prepare(), 1);
  EXPECT_TRUE(run.Shows(Str(Sjis<"出力先を ">()) + directory +
                        console_line(Sjis<" から変更してください ">())))
      << run.console();
}

TEST(PrepareFilesTest, StopsForTheInputAndTheOutput) {
  const std::string same =
      console_line(Sjis<" 出力ファイルと入力ファイルが同じです！ 処理を中止します">());
  const std::string cannot =
      console_line(Sjis<" 出力ファイルを作成できません！ 処理を中止します">());
  const std::string missing =
      console_line(Sjis<" 入力ファイルが見つかりません！ 処理を中止します">());
  const struct {
    const char* what;
    const char* log;
    const char* output;
    bool append;
    std::string message;
  } cases[] = {
      {"the log named X.MES", "X.MES", "", false, same},
      {"-O naming the log", "HP.LOG", "hp.log", false, same},
      {"-A onto the log", "HP.LOG", "C:\\HP.LOG", true, same},
      {"a read-only output", "HP.LOG", "LOCKED.MES", false, cannot},
      {"a read-only output to append to", "HP.LOG", "LOCKED.MES", true, cannot},
      {"a missing log", "NONE.LOG", "", false, missing},
  };
  for (const auto& c : cases) {
    Preparation run;
    run.fake.files.File("C:\\X.MES") = "log";
    run.fake.files.File("C:\\HP.LOG") = "log";
    run.fake.files.File("C:\\LOCKED.MES") = "old";
    run.fake.files.read_only.insert("C:\\LOCKED.MES");
    run.settings.LogFileName = PathText(std::string_view(c.log));
    run.settings.OutputPath = PathText(std::string_view(c.output));
    if (c.append) run.settings.AppendFlag = "a";
    EXPECT_EQ(run.Prepare(), 1) << c.what;
    EXPECT_TRUE(run.Shows(c.message + kUsageStart)) << c.what;
    EXPECT_EQ(run.fake.files.File("C:\\X.MES"), "log") << c.what;
    EXPECT_EQ(run.fake.files.File("C:\\HP.LOG"), "log") << c.what;
    EXPECT_EQ(run.fake.files.File("C:\\LOCKED.MES"), "old") << c.what;
  }
}

// How the log's lines end is decided from its first 64 KiB as it is opened: an LF there and
// no CR, and every LF ends a line, as the notice after the input file line says, in the log
// read from its backup too; one CR there, and an LF stays part of its line.
TEST(PrepareFilesTest, ALogWithOnlyLfLineEndsIsReadByThem) {
  using Lines = std::vector<std::string>;
  const std::string notice =
      console_line(Sjis<" 入力ファイルの改行は LF だけです。LF も行の区切りとして読みます。">());
  const std::string x(kMaxReadAhead, 'x');
  const struct {
    const char* what;
    std::string log;
    bool backup;
    bool lf;
    Lines lines;
  } cases[] = {
      {"LF alone", "a\nb\n", false, true, {"a", "b"}},
      {"LF alone, read from the backup", "a\nb\n", true, true, {"a", "b"}},
      {"a CR LF among them", "a\nb\r\nc\n", false, false, {"a\nb", "c\n"}},
      {"a CR as the 65536th byte",
       "a\n" + x.substr(3) + "\rb\n",
       false,
       false,
       {"a\n" + x.substr(0, 253), "b\n"}},
      {"a CR as the 65537th byte",
       "a\n" + x.substr(2) + "\rb\n",
       false,
       true,
       {"a", x.substr(0, 255), "b"}},
      {"no line end at all", "abc", false, false, {"abc"}},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    fake.files.File("C:\\HP.LOG") = c.log;
    Settings settings;
    if (c.backup) settings.RenameFlag = "b";
    TextFile in(fake.host), out(fake.host);
    Lines lines;
    EXPECT_EQ(ExitCodeOf([&] {
                PrepareFiles(fake.host, settings, in, out);
                Text line;
                while (!in.AtEnd()) {
                  in.ReadLine(line);
                  lines.push_back(Str(line));
                }
              }),
              -1)
        << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
    const std::string start =
        console_line(Sjis<"［入力ファイル　＝　HP.LOG　］">()) +
        (c.lf ? notice : console_line(Sjis<"［出力ファイル　＝　HP.MES　］">()));
    EXPECT_EQ(fake.console.transcript.substr(0, start.size()), start) << c.what;
  }
}

TEST(PrepareFilesTest, AReadOnlyLogIsReadAndAMissingOutputIsCreatedForAppending) {
  Preparation run;
  run.fake.files.File("C:\\HP.LOG") = "log";
  run.fake.files.read_only.insert("C:\\HP.LOG");
  run.settings.AppendFlag = "a";
  EXPECT_EQ(run.Prepare(), -1);
  EXPECT_EQ(run.fake.files.File("C:\\HP.MES"), "new");
}

// Every file call of a preparation with rename and append fails in turn: each run ends in
// the run-time error report, in a stop with its message, or completes.
TEST(PrepareFilesTest, EveryFailedCallEndsCleanly) {
  for (int fail_at = 1;; ++fail_at) {
    Preparation run;
    run.fake.files.File("C:\\HP.LOG") = "log";
    run.fake.files.File("C:\\HP.MES") = "old";
    run.settings.RenameFlag = "b";
    run.settings.AppendFlag = "a";
    run.fake.files.fail_at = fail_at;
    const int code = run.Prepare();
    if (run.fake.files.calls < fail_at) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(run.fake.files.File("C:\\HP.MES"), "oldnew");
      break;
    }
    if (code == 1) {
      EXPECT_NE(run.console().find(kUsageStart), std::string::npos) << fail_at;
      EXPECT_EQ(run.fake.process.standard_output, "") << fail_at;
    } else if (code != -1) {
      EXPECT_EQ(code, kDriveNotReady) << fail_at;
      EXPECT_EQ(run.fake.process.standard_output.rfind("Runtime error 152 at ", 0), 0u) << fail_at;
    }
    // A reported failure the run absorbs (the old output's size) lets it go on; the output
    // that was to be appended to keeps what it held in every case.
    EXPECT_EQ(run.fake.files.File("C:\\HP.MES").substr(0, 3), "old") << fail_at;
    // Whatever failed, the log's bytes are still on the disk under one of its names.
    EXPECT_TRUE(run.fake.files.File("C:\\HP.LOG") == "log" ||
                run.fake.files.File("C:\\HP.BAK") == "log")
        << fail_at;
  }
}

}  // namespace
}  // namespace torvex
