/*
 * Holds the fixed text of the usage screen as Shift-JIS constants and writes it just before the
 * process ends. Both ways of stopping meet in the ShowUsage that takes an exit code, which does
 * not return. Whatever a caller has to say must therefore be written before it.
 */
#include "settings/usage.h"

#include "runtime/console_line.h"
#include "runtime/error_stop.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

// The usage screen. Half-width katakana and ･ are single bytes, so each line has the byte
// count noted beside it, which the columns of the screen depend on.
constexpr auto kLine2 = Sjis<"usage : TORVEX [log file name] [option] <CR>">();
constexpr auto kLine3 = Sjis<"                                                    (ﾃﾞｨﾌｫﾙﾄ)">();
constexpr auto kLine4 = Sjis<"[log file name]･･･ HPのログファイル名を指定      (ｶﾚﾝﾄのHP.LOG)">();
constexpr auto kLine5 = Sjis<"[option]">();
constexpr auto kLine6 = Sjis<"       -C ････････ TORVEX.CFGの存在するパス名を指定      (ｶﾚﾝﾄ)">();
constexpr auto kLine7 = Sjis<"       -I ････････ 入力するログファイルのパス名を指定    (ｶﾚﾝﾄ)">();
constexpr auto kLine8 = Sjis<"       -O ････････ 変換結果を出力するパス名及びファイル名を指定">();
constexpr auto kLine9 = Sjis<"                                                 (ｶﾚﾝﾄのHP.MES)">();
constexpr auto kLine10 = Sjis<"       -L ････････ 参照する ID.LST の存在するパス名及びファイル">();
// The nine full-width blanks take two bytes each, so with the leading blank they fill 19 columns,
// as far as "-L ････････ " reaches in the line above.
constexpr auto kLine11 = Sjis<" 　　　　　　　　　名を指定                      (ｶﾚﾝﾄのID.LST)">();
constexpr auto kLine12 = Sjis<"       -A ････････ 変換結果を既存の出力ファイルに追加 (新規作成)">();
constexpr auto kLine13 = Sjis<"       -B ････････ 入力ファイル名を変換時にリネームする (しない)">();
constexpr auto kLine14 = Sjis<"       -X ････････ ダミータイトルを出力しない            (する)">();
constexpr auto kLine15 = Sjis<"       -K ････････ コメント文字列を出力する　           (しない)">();

// Bytes are counted, not characters: kLine3 is 52 blanks, two brackets and seven katakana bytes
// (the voicing mark is its own), 61 in all. An edit that shifts a column stops the build here.
static_assert(kLine2.size() == 44 && kLine3.size() == 61 && kLine4.size() == 63 &&
              kLine5.size() == 8);
static_assert(kLine6.size() == 63 && kLine7.size() == 63 && kLine8.size() == 63 &&
              kLine9.size() == 63);
static_assert(kLine10.size() == 63 && kLine11.size() == 63 && kLine12.size() == 64);
static_assert(kLine13.size() == 64 && kLine14.size() == 63 && kLine15.size() == 64);

}  // namespace

void ShowUsage(Host& host) { ShowUsage(host, 1); }

void RefuseUtf8File(Host& host, ByteView name) {
  WriteConsoleLine(
      host, {Text::AsBytes(" "), name, Sjis<" は UTF-8 のファイルです！ 処理を中止します">()});
  WriteConsoleLine(
      host, Sjis<" Shift-JIS に変換してください (例: nkf -s または iconv -f UTF-8 -t CP932)">());
  ShowUsage(host);
}

void ShowUsage(Host& host, int exit_code) {
  WriteConsoleLine(host, ByteView());
  for (const ByteView line : {kLine2, kLine3, kLine4, kLine5, kLine6, kLine7, kLine8, kLine9,
                              kLine10, kLine11, kLine12, kLine13, kLine14, kLine15}) {
    WriteConsoleLine(host, line);
  }
  // Comes before EndRun, after which nothing here runs, so that a cursor hidden earlier is visible
  // again.
  host.console.ShowCursor();
  EndRun(host, exit_code);
}

}  // namespace torvex
