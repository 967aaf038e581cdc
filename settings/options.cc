#include "settings/options.h"

#include "runtime/error_stop.h"
#include "settings/usage.h"
#include "text/byte_rules.h"

namespace torvex {

void AnswerLongOptions(Host& host) {
  for (int i = 1; i <= host.process.ParameterCount(); ++i) {
    const Parameter parameter = host.process.ParameterText(i);
    if (parameter == "--help") {
      CheckFailure(host, host.console.UseStandardIo());
      ShowUsage(host, 0);
    }
    if (parameter == "--version") {
      static constexpr char kVersionLine[] = "torvex " TORVEX_VERSION "\n";
      CheckFailure(host, host.process.WriteStandardOutput(Text::AsBytes(kVersionLine)));
      EndRun(host, 0);
    }
  }
}

void ReadOptions(Host& host, Settings& settings) {
  // From the last parameter to the first: of two values for one slot, the first on the
  // command line is the one that stays.
  for (int i = host.process.ParameterCount(); i >= 1; --i) {
    Parameter parameter = host.process.ParameterText(i);
    if (parameter.empty()) continue;
    if (parameter[1] != '-' && parameter[1] != '/') {
      settings.LogFileName = parameter;
      continue;
    }
    if (parameter.length() < 2) continue;  // a lone "-" or "/"
    // A flag option ignores what follows its letter; -C was taken with the configuration.
    switch (UpperByte(parameter[2])) {
      case '?':
        ShowUsage(host);
      case 'V':
        settings.StdIoFlag = "y";
        break;
      case 'K':
        settings.CommentFlag = "y";
        break;
      case 'A':
        settings.AppendFlag = "a";
        break;
      case 'B':
        settings.RenameFlag = "b";
        break;
      case 'X':
        settings.DummyTitleFlag = "n";
        break;
      case 'I':
        AddClosingBackslash(parameter);
        settings.InputDir = RestOf(parameter, 3);
        break;
      case 'L':
        settings.IdListPath = RestOf(parameter, 3);
        break;
      case 'O':
        settings.OutputPath = RestOf(parameter, 3);
        break;
      default:
        break;
    }
  }
}

}  // namespace torvex
