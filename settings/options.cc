#include "settings/options.h"

#include "settings/usage.h"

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
    switch (parameter[2]) {
      case '?':
        ShowUsage(host);
      case 'V':
      case 'v':
        settings.StdIoFlag = "y";
        break;
      case 'K':
      case 'k':
        settings.CommentFlag = "y";
        break;
      case 'A':
      case 'a':
        settings.AppendFlag = "a";
        break;
      case 'B':
      case 'b':
        settings.RenameFlag = "b";
        break;
      case 'X':
      case 'x':
        settings.DummyTitleFlag = "n";
        break;
      case 'I':
      case 'i':
        // A directory ends in "\"; the last byte alone decides, a second byte 5Ch included.
        if (parameter[parameter.length()] != '\\') parameter.Append(static_cast<std::uint8_t>('\\'));
        settings.InputDir = SubText(parameter, 3, kMaxText);
        break;
      case 'L':
      case 'l':
        settings.IdListPath = SubText(parameter, 3, kMaxText);
        break;
      case 'O':
      case 'o':
        settings.OutputPath = SubText(parameter, 3, kMaxText);
        break;
      default:
        break;
    }
  }
}

}  // namespace torvex
