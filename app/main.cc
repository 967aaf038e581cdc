// torvex: the program's entry. It sets up the host and, for now, shows what the program
// does so far: the banner, then HP.LOG copied line by line into HP.MES through the text
// files of the program, and the exit code 0.
#include "platform/host.h"
#include "platform/posix_host.h"
#include "text/runtime_error.h"
#include "text/text_file.h"

namespace torvex {
namespace {

// <<<<< ＨＰログ→ＮＩＦ形式変換フィルター >>>>>
constexpr char kBanner[] =
    "<<<<< \x82g\x82o\x83\x8d\x83O\x81\xa8\x82m\x82h\x82\x65\x8c`\x8e\xae\x95\xcf\x8a\xb7"
    "\x83t\x83\x42\x83\x8b\x83^\x81[ >>>>>";
constexpr char kVersion[] = "            Ver 1.00 [01/Jun/94]";

void WriteConsoleLine(Host& host, const char* text) {
  CheckFailure(host, host.console.Write(Text::AsBytes(text)));
  CheckFailure(host, host.console.EndLine());
}

[[noreturn]] void Run(Host& host) {
  host.console.ClearScreen();
  host.console.HideCursor();
  WriteConsoleLine(host, kBanner);
  WriteConsoleLine(host, kVersion);
  WriteConsoleLine(host, "");

  TextFile in(host);
  TextFile out(host);
  in.BindFile(Text("HP.LOG"));
  in.OpenRead();
  out.BindFile(Text("HP.MES"));
  out.OpenCreate();
  Text line;
  while (!in.AtEnd()) {
    in.ReadLine(line);
    out.WriteText(line);
    out.EndLine();
  }
  out.CloseFile();
  in.CloseFile();
  host.console.ShowCursor();
  EndProcess(host, 0);
}

}  // namespace
}  // namespace torvex

int main(int argc, char** argv) {
  torvex::Run(torvex::StartPosixHost(argc, argv));
}
