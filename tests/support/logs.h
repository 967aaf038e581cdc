// Logs that whole-run tests make.
#pragma once

#include <string>

namespace torvex::testing {

/// A log of `headers` messages, each a header, a text line and an empty line, numbered from
/// 000 on (after 999, 000 again); the poster, ABC01234, is on no test's ID list.
inline std::string MessageLog(int headers) {
  std::string log;
  for (int n = 0; n < headers; ++n) {
    const std::string number = std::to_string(1000 + n % 1000).substr(1);
    log += number + "  [94/06/01 21:05]  ABC01234      title\r\ntext of the message\r\n\r\n";
  }
  return log;
}

}  // namespace torvex::testing
