#include "files/prepare_files.h"

#include "platform/dos_path.h"
#include "text/console_text.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

// A log name with its extension replaced by MES: up to and including its first ".", or
// with ".MES" added when it has none.
Text OutputNameFor(const Text& log_name) {
  const int dot = FindText(".", log_name);
  return dot == 0 ? Join(log_name, ".MES") : Join(SubText(log_name, 1, dot), "MES");
}

void WriteFileLine(Host& host, ByteView label, const PathText& path) {
  WriteConsoleLine(host, Join(label, path, Sjis<"　］">()));
}

}  // namespace

void PrepareFiles(Host& host, Settings& settings, TextFile& InFile, TextFile& OutFile) {
  if (settings.LogFileName.empty()) settings.LogFileName = "HP.LOG";
  PathText PathBuf = Join(settings.InputDir, settings.LogFileName);
  WriteFileLine(host, Sjis<"［入力ファイル　＝　">(), PathBuf);
  InFile.BindFile(ExpandPath(PathBuf.view(), host.files.CurrentDirectory()));
  InFile.OpenRead();

  PathBuf = OutputNameFor(settings.LogFileName);
  WriteFileLine(host, Sjis<"［出力ファイル　＝　">(), PathBuf);
  OutFile.BindFile(ExpandPath(PathBuf.view(), host.files.CurrentDirectory()));
  OutFile.OpenCreate();
}

}  // namespace torvex
