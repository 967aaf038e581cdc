// The cursor as every console keeps it: the program places its progress row from CursorRow,
// so the fake console that the program's tests run against and the host's own consoles must
// move the cursor alike. The same cases run against each, in a window of 80 x 25: the fake,
// and the consoles of the host the build is for (on POSIX a terminal and a pipe in either
// encoding; on Windows a redirected console, as wine gives a test no console window).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/console_steps.h"
#include "tests/support/fake_host.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/console.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include "platform/unix/console.h"
#endif

namespace torvex {
namespace {

using testing::Op;
using testing::RunSteps;
using testing::Step;
using enum Op;

// A console under test, with what it writes to.
class MadeConsole {
 public:
  virtual ~MadeConsole() = default;
  virtual Console& console() = 0;
};

template <typename Made>
std::unique_ptr<MadeConsole> make_console() {
  struct Held final : MadeConsole {
    Console& console() override { return made.console; }
    Made made;
  };
  return std::make_unique<Held>();
}

struct Kind {
  const char* name;
  std::unique_ptr<MadeConsole> (*make)();
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

struct FakeMade {
  testing::FakeConsole console;
};

#ifdef _WIN32
// Redirected to NUL: the cursor is all that is looked at.
struct Nul {
  Nul()
      : handle(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr)) {}
  ~Nul() { CloseHandle(handle); }
  HANDLE handle;
};
struct RedirectedMade {
  Nul nul;  // closed after the console
  Win32Console console{nul.handle};
};
const Kind kKinds[] = {{"Fake", make_console<FakeMade>},
                       {"Redirected", make_console<RedirectedMade>}};
#else
// Writing to /dev/null, as a terminal or a pipe: the cursor is all that is looked at.
struct DevNull {
  ~DevNull() { ::close(fd); }
  int fd = ::open("/dev/null", O_WRONLY);
};
template <ConsoleEncoding kEncoding, bool kTerminal>
struct PosixMade {
  DevNull null;  // closed after the console
  PosixConsole console{null.fd, kEncoding, kTerminal, 80, 25};
};
using ShiftJisPipe = PosixMade<ConsoleEncoding::kShiftJis, false>;
using ShiftJisTerminal = PosixMade<ConsoleEncoding::kShiftJis, true>;
using Utf8Pipe = PosixMade<ConsoleEncoding::kUtf8, false>;
using Utf8Terminal = PosixMade<ConsoleEncoding::kUtf8, true>;
const Kind kKinds[] = {
    {"Fake", make_console<FakeMade>},
    {"ShiftJisPipe", make_console<ShiftJisPipe>},
    {"ShiftJisTerminal", make_console<ShiftJisTerminal>},
    {"Utf8Pipe", make_console<Utf8Pipe>},
    {"Utf8Terminal", make_console<Utf8Terminal>},
};
#endif

class ConsoleContractTest : public ::testing::TestWithParam<Kind> {};

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST_P(ConsoleContractTest, CursorRowFollowsTheText) {
  const std::string row(80, ' ');
  const std::string pair = "\x82\x67";  // Ｈ, two columns
  const struct {
    const char* what;
    std::vector<Step> steps;
    int row;
  } cases[] = {
      {"at the start", {}, 1},
      {"line ends move down a row each", {{.op = kEndLine, .times = 3}}, 4},
      {"a clearing takes it to the top",
       {{kWrite, "x"}, {.op = kEndLine, .times = 2}, {kPlace, "", 1, 10}, {kClear}},
       1},
      {"a full row stays on its row", {{kWrite, row}}, 1},
      {"a full row and a line end move down one row, not two", {{kWrite, row}, {kEndLine}}, 2},
      {"a full row in two writes, then a line end",
       {{kWrite, row.substr(0, 30)}, {kWrite, row.substr(30)}, {kEndLine}},
       2},
      {"double-byte characters are two columns",
       {{kWrite, repeated(pair, 40)}, {kEndLine}, {kWrite, repeated(pair, 40)}, {kEndLine}},
       3},
      {"a character after a full row wraps", {{kWrite, row + " "}}, 2},
      {"a wrapped row and a line end", {{kWrite, row + " "}, {kEndLine}}, 3},
      {"a pair fits in the last two columns",
       {{.op = kPlace, .column = 79, .row = 1}, {kWrite, pair}},
       1},
      {"a pair that does not fit the last column wraps first",
       {{.op = kPlace, .column = 80, .row = 1}, {kWrite, pair}, {kWrite, std::string(78, ' ')}},
       2},
      {"after the wrapped pair the row fills at column 80",
       {{.op = kPlace, .column = 80, .row = 1}, {kWrite, pair + std::string(78, ' ') + "x"}},
       3},
      {"a pair split across two writes is still two columns",
       {{.op = kPlace, .column = 80, .row = 5},
        {kWrite, "\x82"},
        {kWrite, "\x67"},
        {kWrite, std::string(78, ' ') + "x"}},
       7},
      {"a lead byte alone is one column at the line end",
       {{.op = kPlace, .column = 80, .row = 1}, {kWrite, "A\x82"}, {kEndLine}},
       3},
      {"the row is held at the last row", {{.op = kEndLine, .times = 30}}, 25},
      {"and a wrap there keeps it", {{.op = kEndLine, .times = 30}, {kWrite, row + " "}}, 25},
      {"a placement moves it", {{.op = kEndLine, .times = 30}, {kPlace, "", 1, 10}}, 10},
      {"a place outside the window does nothing",
       {{kPlace, "", 3, 5},
        {kPlace, "", 81, 2},
        {kPlace, "", 1, 26},
        {kPlace, "", 0, 7},
        {kPlace, "", 7, 0}},
       5},
      {"the last column of the last row is free",
       {{.op = kPlace, .column = 80, .row = 25}, {kWrite, "x"}},
       25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<MadeConsole> made = GetParam().make();
    RunSteps(made->console(), c.steps);
    EXPECT_EQ(made->console().CursorRow(), c.row);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryConsole, ConsoleContractTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace torvex
