#include "settings/config_file.h"

#include "platform/dos_path.h"
#include "runtime/console_line.h"
#include "runtime/text_content.h"
#include "settings/usage.h"
#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

constexpr char kConfigName[] = "TORVEX.CFG";

bool is_option_letter(const Parameter& parameter, std::uint8_t letter) {
  return parameter.length() >= 2 && (parameter[1] == '-' || parameter[1] == '/') &&
         UpperByte(parameter[2]) == letter;
}

// The configuration directory of -C: the first -C on the command line counts, and it always
// ends in "\", so it never reads as the flag value "y".
void take_config_directory(Host& host, Settings& settings) {
  for (int i = host.process.ParameterCount(); i >= 1; --i) {
    Parameter parameter = host.process.ParameterText(i);
    if (!is_option_letter(parameter, 'C')) continue;
    AddClosingBackslash(parameter);
    settings.CommentFlag = RestOf(parameter, 3);
  }
}

// Opens the configuration file: TORVEX.CFG in the -C directory (or the current one), else
// the first one found in the current directory or along PATH; *shown is its name as found,
// not expanded. 0 or the failure number.
int open_config_file(Host& host, const Settings& settings, TextFile& InFile, PathText* shown) {
  const PathText first = Join(settings.CommentFlag, "torvex.cfg");
  InFile.BindFile(ExpandPath(first.view(), host.files.CurrentDirectory()));
  const int failure = InFile.TryOpenRead();
  if (failure == kOk) {
    *shown = Join(settings.CommentFlag, kConfigName);
    return kOk;
  }
  const PathText path_list = host.process.EnvironmentValue(Text::AsBytes("PATH"));
  const PathText found = SearchFile(host.files, Text::AsBytes(kConfigName), path_list.view());
  if (found.empty()) return failure;
  InFile.BindFile(ExpandPath(found.view(), host.files.CurrentDirectory()));
  *shown = found;
  return InFile.TryOpenRead();
}

LongLine without_leading_blanks(const LongLine& text) {
  int first = 1;
  while (first <= text.length() && text[first] == ' ') ++first;
  return RestOf(text, first);
}

}  // namespace

void ApplyConfigLine(Settings& settings, const LongLine& read) {
  if (read.empty() || read[1] == ';') return;
  // Keys and values count in either case, except the handle, whose line keeps its letters.
  LongLine line = read;
  if (read.ByteAt(2) != 'h') StoreUpper(line, read.view());
  if (line[1] != '[' || line.length() < 2) return;
  const int equals = FindText("=", line);
  const LongLine value = without_leading_blanks(equals == 0 ? line : RestOf(line, equals + 1));
  // A path from a line that may have been cut is kept longer than any path, so that it
  // names no file rather than a shorter one.
  PathText path = value;
  if (FillsLongLine(read)) {
    while (path.length() < PathText::kCapacity) path.Append(static_cast<std::uint8_t>('?'));
  }
  const int first = value.ByteAt(1);
  switch (line[2]) {
    case 'F':
      settings.LogFileName = path;
      break;
    case 'I':
      settings.IdListPath = path;
      break;
    case 'O':
      settings.OutputPath = path;
      break;
    case 'L':
      settings.InputDir = path;
      break;
    case 'h':
      settings.SubstituteHandle = value;
      break;
    case 'C':
      if (first == 'Y') settings.CommentFlag = "y";
      break;
    case 'D':
      if (first == 'N') settings.DummyTitleFlag = "n";
      break;
    case 'A':
      if (first == 'Y') settings.AppendFlag = "a";
      break;
    case 'R':
      if (first == 'Y') settings.RenameFlag = "b";
      break;
    default:
      break;
  }
}

void LoadConfigFile(Host& host, Settings& settings, TextFile& InFile) {
  settings = Settings{};
  take_config_directory(host, settings);
  PathText shown;
  if (open_config_file(host, settings, InFile, &shown) != kOk) {
    WriteConsoleLine(host, Sjis<" TORVEX.CFG が見つかりません。実行時オプションで起動します。">());
    WriteConsoleLine(host, Sjis<" -C オプションの指定を再確認してください。">());
    return;
  }
  // A file written in UTF-8 would set handles and names in bytes no Shift-JIS reader shows.
  if (LookAtContent(InFile).utf8) {
    InFile.CloseFile();
    RefuseUtf8File(host, shown.view());
  }
  settings.ConfigFileName = InFile.name();
  LongLine line;
  while (!InFile.AtEnd()) {
    InFile.ReadLine(line);
    ApplyConfigLine(settings, line);
  }
  InFile.CloseFile();
}

}  // namespace torvex
