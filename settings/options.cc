#include "settings/options.h"

#include "settings/usage.h"
#include "text/byte_rules.h"

namespace torvex {

void ReadOptions(Host& host, Settings& settings) {
  // From the last parameter to the first: of two values for one slot, the first on the
  // command line is the one that stays.
  for (int i = host.process.ParameterCount(); i >= 1; --i) {
    Text parameter = host.process.ParameterText(i);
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
        settings.InputDir = SubText(parameter, 3, kMaxText);
        break;
      case 'L':
        settings.IdListPath = SubText(parameter, 3, kMaxText);
        break;
      case 'O':
        settings.OutputPath = SubText(parameter, 3, kMaxText);
        break;
      default:
        break;
    }
  }
}

}  // namespace torvex
