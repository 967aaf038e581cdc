#include "app/run.h"

#include <cstdint>

#include "convert/conversion.h"
#include "convert/id_list.h"
#include "convert/line_reader.h"
#include "files/prepare_files.h"
#include "runtime/console_line.h"
#include "runtime/error_stop.h"
#include "runtime/text_file.h"
#include "settings/config_file.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

void write_banner(Host& host) {
  WriteConsoleLine(host, Sjis<"<<<<< ＨＰログ→ＮＩＦ形式変換フィルター >>>>>">());
  WriteConsoleLine(host, Sjis<"            Ver 1.00 [01/Jun/94]">());
  WriteConsoleLine(host, ByteView());
}

void write_summary(Host& host, const BoundedText<3>& MsgNumText) {
  if (MsgNumText.empty()) {
    WriteConsoleLine(host, Sjis<"  ＨＰの会議室ログは、ありませんでした。">());
  } else {
    WriteConsoleLine(host, Join(Sjis<"　">(), MsgNumText, Sjis<" 番の発言までを変換しました">()));
  }
}

// From now on the console is the standard output.
void use_standard_io(Host& host) { CheckFailure(host, host.console.UseStandardIo()); }

// The progress line's row: one blank row separates it from the start-up lines.
std::uint8_t row_after_next(Host& host) {
  return static_cast<std::uint8_t>(host.console.CursorRow() + 1);
}

}  // namespace

void Run(Host& host) {
  // 1. The console is the direct console from the start of the process.
  Settings settings;
  // Made at compile time: zero pages that only a loaded list touches.
  constinit static IdList ids;
  TextFile InFile(host);
  TextFile OutFile(host);

  // --help and --version answer before anything else is read.
  AnswerLongOptions(host);
  LoadConfigFile(host, settings, InFile);                                        // 2
  ReadOptions(host, settings);                                                   // 3
  if (settings.StdIoFlag == "y") use_standard_io(host);                          // 4
  host.console.ClearScreen();                                                    // 5
  host.console.HideCursor();                                                     // 6
  write_banner(host);                                                            // 7
  PrepareFiles(host, settings, InFile, OutFile);                                 // 8
  LoadIdList(host, settings, ids);                                               // 9
  const std::uint8_t ProgressRow = row_after_next(host);                         // 10
  const Date Today = host.process.TodayDate();                                   // 11
  Conversion conversion{host, settings, InFile, OutFile, ids, ProgressRow, {}};  // 12
  StartConversion(conversion, Today);                                            // 12
  ConvertLog(conversion);                                                        // 13
  host.console.PlaceCursor(1, ProgressRow);                                      // 14
  write_summary(host, conversion.state.MsgNumText);                              // 15
  OutFile.CloseFile();                                                           // 16
  InFile.CloseFile();                                                            // 16
  host.console.ShowCursor();                                                     // 17
  EndRun(host, 0);                                                               // 18
}

}  // namespace torvex
