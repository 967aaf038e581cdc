#include "files/prepare_files.h"

#include <cstdint>

#include "platform/dos_path.h"
#include "runtime/console_line.h"
#include "runtime/error_stop.h"
#include "runtime/text_content.h"
#include "settings/usage.h"
#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

constexpr char kDefaultLogName[] = "HP.LOG";

PathText expanded(Host& host, const PathText& path) {
  return ExpandPath(path.view(), host.files.CurrentDirectory());
}

// The name with its extension replaced: up to and including the first "." of its last
// component, then `extension`; or the name, ".", `extension` when that component has none.
// Whole: a name too long for a path text ends up longer than any path and names no file.
PathText with_extension(const PathText& name, const char* extension) {
  const int last = LastComponentStart(name.view());
  const int dot = FindText(".", RestOf(name, last));
  if (dot == 0) return Join(name, ".", extension);
  return Join(SubText(name, 1, last + dot - 1), extension);
}

void write_file_line(Host& host, ByteView label, const PathText& path) {
  WriteConsoleLine(host, {label, path.view(), Sjis<"　］">()});
}

// A stop of the preparation: its message lines, then the usage screen.
[[noreturn]] void Stop(Host& host, ByteView line) {
  WriteConsoleLine(host, line);
  ShowUsage(host);
}

// The size in bytes of the file `name` (expanded), or -1 when it cannot be opened for
// reading; a named pipe or a device counts 0 and is not opened.
std::int64_t FileSizeOf(Host& host, const PathText& name) {
  std::int64_t size = 0;
  return host.files.SizeOf(expanded(host, name).view(), &size) == kOk ? size : -1;
}

// Opens the log that was measured under its own name, `PathBuf`, as the file `seen`. Another
// run may have moved it to the backup name since: when that file is found there, it is read
// there; a log gone altogether is a missing log, whatever holds the backup name.
void open_log(Host& host, const PathText& PathBuf, const FileIdentity& seen, TextFile& InFile) {
  InFile.BindFile(expanded(host, PathBuf));
  const int failure = InFile.TryOpenRead();
  if (failure != kFileNotFound) {
    CheckFailure(host, failure);
    return;
  }
  const PathText backup = expanded(host, with_extension(PathBuf, "BAK"));
  if (!host.files.IdentityOf(backup.view()).SameFileAs(seen)) {
    Stop(host, Sjis<" 入力ファイルが見つかりません！ 処理を中止します">());
  }
  InFile.BindFile(backup);
  InFile.OpenRead();
}

// Moves the log to its backup name and leaves InFile bound to the backup, closed. An older
// file under the backup name is deleted first when the rename finds it in the way, but
// never the log itself: another run may have moved the log there meanwhile, and then it is
// read there. Runs of the program that back up one log take turns here.
void rename_to_backup(Host& host, const Settings& settings, PathText& PathBuf, TextFile& InFile) {
  const FileIdentity log = InFile.identity();
  InFile.CloseFile();
  PathBuf = with_extension(PathBuf, "BAK");
  const PathText backup = expanded(host, PathBuf);
  // A log that already carries the backup name stays where it is and is read in place.
  if (backup == InFile.name()) return;
  host.files.LockFile(InFile.name().view());
  if (InFile.TryRename(PathBuf.view()) == kOk) {
    host.files.UnlockFile();
    return;
  }
  const PathText log_name = InFile.name();
  InFile.BindFile(backup);
  if (host.files.IdentityOf(backup.view()).SameFileAs(log)) {
    host.files.UnlockFile();
    return;
  }
  if (!host.files.IdentityOf(log_name.view()).SameFileAs(log)) {
    Stop(host, Sjis<" 入力ファイルが見つかりません！ 処理を中止します">());
  }
  if (host.files.Delete(InFile.name().view()) != kOk) {
    WriteConsoleLine(host, Sjis<" リネームに失敗しました。処理を中止します">());
    Stop(host, Sjis<" xxxx.BAK ファイルが削除できませんでした">());
  }
  InFile.BindFile(expanded(host, Join(settings.InputDir, settings.LogFileName)));
  InFile.Rename(PathBuf.view());
  host.files.UnlockFile();
}

// Looks at the start of the log that InFile has just opened: a log written in UTF-8 stops
// the run; one whose line ends were all converted to LF is read with LF ending lines too, as
// a notice says. True for such a log.
bool look_at_log(Host& host, const PathText& shown, TextFile& InFile) {
  const TextContent log = LookAtContent(InFile);
  if (log.utf8) {
    InFile.CloseFile();
    RefuseUtf8File(host, shown.view());
  }
  if (log.lf_line_ends) {
    WriteConsoleLine(host,
                     Sjis<" 入力ファイルの改行は LF だけです。LF も行の区切りとして読みます。">());
  }
  return log.lf_line_ends;
}

// Stops the run when the ID list that is to be loaded is written in UTF-8, before any file
// is written: the list is opened as its loader will open it, looked at and closed. A list
// that cannot be opened is no stop: the loader says so later. A list of no bytes is not
// opened, which also leaves alone one that is no regular file (a named pipe, a device: its
// size counts 0), whose bytes the loader must still find and whose open may wait for a
// writer.
void look_at_id_list(Host& host, const Settings& settings, TextFile& InFile) {
  const PathText shown = IdListName(settings);
  const PathText list = expanded(host, shown);
  std::int64_t size = 0;
  if (host.files.SizeOf(list.view(), &size) != kOk || size == 0) return;
  TextFile IdFile(host);
  IdFile.BindFile(list);
  if (IdFile.TryOpenRead() != kOk) return;
  const bool utf8 = LookAtContent(IdFile).utf8;
  IdFile.CloseFile();
  if (utf8) {
    InFile.CloseFile();
    RefuseUtf8File(host, shown.view());
  }
}

// Whether the output is a file that the run reads: the log, the ID list that is still to
// be loaded (which need not exist yet: its name is enough), or the configuration file that
// was read. One name, or two names of one file, are one file.
bool OutputIsRead(Host& host, const Settings& settings, const PathText& output,
                  const TextFile& InFile) {
  const FileIdentity written = host.files.IdentityOf(output.view());
  const bool named = IsValidFullPath(output.view());  // no two invalid paths are one file
  const auto is = [&](const PathText& read, const FileIdentity& read_identity) {
    return (named && output == read) || written.SameFileAs(read_identity);
  };
  const PathText list = expanded(host, IdListName(settings));
  const PathText& config = settings.ConfigFileName;
  return is(InFile.name(), InFile.identity()) || is(list, host.files.IdentityOf(list.view())) ||
         (!config.empty() && is(config, host.files.IdentityOf(config.view())));
}

// The output file's name: OutputPath, or the log's name with the extension MES in the
// directory or drive that OutputPath names.
PathText output_name(const Settings& settings) {
  const PathText output = settings.OutputPath;
  if (!output.empty() && !NamesDirectory(output)) return output;
  return with_extension(Join(output, settings.LogFileName), "MES");
}

// Stops when the input is larger than the output drive can take, and warns when it may
// come close.
void CheckFreeSpace(Host& host, const Settings& settings, std::int64_t InputSize,
                    const PathText& PathBuf, TextFile& InFile) {
  const PathText OutDir = SplitPath(expanded(host, PathBuf).view()).directory;
  std::int64_t FreeSpace = host.files.DriveFreeBytes(DriveNumber(OutDir.ByteAt(1)));
  std::int64_t OutputSize = FileSizeOf(host, PathBuf);
  if (OutputSize == -1) OutputSize = 0;
  // The old output's bytes come free when it is written anew.
  if (!(settings.AppendFlag == "a")) FreeSpace += OutputSize;
  if (InputSize > FreeSpace) {
    WriteConsoleLine(host, Sjis<"出力先の空き容量が足りません！ 処理を中止します。">());
    WriteConsoleLine(host, {Sjis<"出力先を ">(), OutDir.view(), Sjis<" から変更してください ">()});
    InFile.CloseFile();
    ShowUsage(host);
  }
  InputSize += InputSize / 10;
  if (InputSize > FreeSpace) {
    WriteConsoleLine(host, Sjis<"警告：出力先の空き容量が足りなくなるかも知れません。">());
    WriteConsoleLine(host, ByteView());
    WriteConsoleLine(host, Sjis<"　　　もし[Runtime error 101 at xxxx:yyyy] が出たら、  ">());
    WriteConsoleLine(host, Sjis<"　　　Disk Fullエラーです。">());
    WriteConsoleLine(host, {Sjis<"　　　その時は、出力先を ">(), OutDir.view(),
                            Sjis<" から変更してください。  ">()});
  }
}

}  // namespace

void PrepareFiles(Host& host, Settings& settings, TextFile& InFile, TextFile& OutFile) {
  if (settings.LogFileName.empty()) settings.LogFileName = kDefaultLogName;
  PathText PathBuf = Join(settings.InputDir, settings.LogFileName);
  write_file_line(host, Sjis<"［入力ファイル　＝　">(), PathBuf);
  // The file measured, known before its size so that the file opened can be told from it.
  const FileIdentity seen = host.files.IdentityOf(expanded(host, PathBuf).view());
  const std::int64_t InputSize = FileSizeOf(host, PathBuf);
  if (InputSize == -1) Stop(host, Sjis<" 入力ファイルが見つかりません！ 処理を中止します">());
  open_log(host, PathBuf, seen, InFile);
  const bool lf_line_ends = look_at_log(host, PathBuf, InFile);
  look_at_id_list(host, settings, InFile);

  // A log that is no regular file (a named pipe, a device) has no bytes to keep in a backup,
  // and a second open would miss what its writer sends: it is read from its one open.
  if (settings.RenameFlag == "b" && !InFile.is_device()) {
    rename_to_backup(host, settings, PathBuf, InFile);
    InFile.OpenRead();
  }
  if (lf_line_ends) InFile.EndLinesAtLf();

  PathBuf = output_name(settings);
  write_file_line(host, Sjis<"［出力ファイル　＝　">(), PathBuf);
  CheckFreeSpace(host, settings, InputSize, PathBuf, InFile);

  // Writing the output must never empty or extend a file that the run reads.
  const PathText output = expanded(host, PathBuf);
  if (OutputIsRead(host, settings, output, InFile)) {
    WriteConsoleLine(host, Sjis<" 出力ファイルと入力ファイルが同じです！ 処理を中止します">());
    InFile.CloseFile();
    ShowUsage(host);
  }

  OutFile.BindFile(output);
  // Appending creates the output only when there is none yet: an output that exists but
  // cannot be opened or read for appending is kept, not written anew.
  int failure = kOk;
  if (settings.AppendFlag == "a") failure = OutFile.TryOpenAppend();
  if (!(settings.AppendFlag == "a") || failure == kFileNotFound) failure = OutFile.TryOpenCreate();
  if (failure != kOk) {
    WriteConsoleLine(host, Sjis<" 出力ファイルを作成できません！ 処理を中止します">());
    InFile.CloseFile();
    ShowUsage(host);
  }
}

}  // namespace torvex
