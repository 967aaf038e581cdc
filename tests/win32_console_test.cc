// Windows only: the Win32 console itself, run under wine. wine gives a test no console
// window, so the console is tested redirected (to a temporary file or a pipe), and what a
// window shows is tested through the conversion it uses.
#include "platform/win32/console.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/console_steps.h"

namespace torvex {
namespace {

using testing::Bytes;

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// A temporary file for the console to write to, deleted when closed.
class TempFile {
 public:
  TempFile() {
    wchar_t directory[MAX_PATH];
    wchar_t name[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    GetTempFileNameW(directory, L"tvx", 0, name);
    handle_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~TempFile() { CloseHandle(handle_); }
  HANDLE handle() const { return handle_; }
  // What reached the file since the last call.
  std::string Taken() {
    std::string taken;
    char chunk[4096];
    for (;;) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(read_);
      at.OffsetHigh = static_cast<DWORD>(read_ >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_, chunk, sizeof chunk, &got, &at) || got == 0) return taken;
      taken.append(chunk, got);
      read_ += got;
    }
  }

 private:
  HANDLE handle_;
  std::uint64_t read_ = 0;
};

class Pipe {
 public:
  Pipe() { EXPECT_TRUE(CreatePipe(&read_end_, &write_end_, nullptr, 0)); }
  ~Pipe() {
    CloseReadEnd();
    CloseHandle(write_end_);
  }
  HANDLE write_end() const { return write_end_; }
  void CloseReadEnd() {
    if (read_end_ != nullptr) CloseHandle(read_end_);
    read_end_ = nullptr;
  }
  // What the pipe holds, taken without waiting.
  std::string Taken() {
    std::string taken;
    DWORD ready = 0;
    while (PeekNamedPipe(read_end_, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(read_end_, chunk, sizeof chunk, &got, nullptr)) break;
      taken.append(chunk, got);
    }
    return taken;
  }
  // Fills the pipe until it takes no more.
  void Fill() {
    DWORD no_wait = PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(write_end_, &no_wait, nullptr, nullptr));
    const std::string chunk(4096, 'f');
    for (DWORD size = 4096; size > 0; size /= 2) {
      DWORD took = 1;
      while (took > 0 && WriteFile(write_end_, chunk.data(), size, &took, nullptr)) {
      }
    }
    DWORD wait = PIPE_WAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(write_end_, &wait, nullptr, nullptr));
  }
  bool Waits() const {
    DWORD state = 0;
    GetNamedPipeHandleStateW(write_end_, &state, nullptr, nullptr, nullptr, nullptr, 0);
    return (state & PIPE_NOWAIT) == 0;
  }

 private:
  HANDLE read_end_ = nullptr;
  HANDLE write_end_ = nullptr;
};

using testing::Op;
using testing::RunSteps;
using testing::Step;
using enum Op;

TEST(Win32ConsoleTest, RedirectedOutputIsTheTranscriptUnchanged) {
  const std::string every_kind = "\x82\x67\x82\x6F A\xA5\xC3\xDE\\~\x1B[2J\x07\x7F\x80\xFF\t\r\n";
  const std::string long_text = repeated("z\x82\x67", 12000);  // more than a batch
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::string transcript;
  } cases[] = {
      {"Shift-JIS and control bytes pass as they are",
       {{kWrite, every_kind}, {kEndLine}},
       every_kind + "\r\n"},
      {"a pair split across two writes", {{kWrite, "X\x82"}, {kWrite, "\x67Y"}}, "X\x82\x67Y"},
      {"a lead byte left alone goes out at a line end, a clearing or the end",
       {{kWrite, "A\x82"}, {kEndLine}, {kWrite, "\x82"}, {kClear}, {kWrite, "B\x82"}},
       "A\x82\r\n\x82"
       "B\x82"},
      {"the cursor operations write nothing",
       {{kClear},
        {kHide},
        {.op = kPlace, .column = 5, .row = 3},
        {kWrite, "x"},
        {.op = kPlace, .column = 81, .row = 1},
        {kShow},
        {kEndLine},
        {kHide}},
       "x\r\n"},
      {"no tail is blanked and no line end added below the text",
       {{kClear},
        {kWrite, "a longer notice"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "short"}},
       "a longer notice\r\nshort"},
      {"text longer than a batch goes out whole and in order",
       {{kWrite, "abc"}, {kWrite, long_text}, {kEndLine}},
       "abc" + long_text + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file;
    Win32Console console(file.handle());
    RunSteps(console, c.steps);
    EXPECT_EQ(console.Finish(), kOk);
    EXPECT_EQ(console.Finish(), kOk);
    EXPECT_EQ(file.Taken(), c.transcript);
  }
}

TEST(Win32ConsoleTest, RedirectedTextGoesOutInBatches) {
  TempFile file;
  Win32Console console(file.handle());
  EXPECT_EQ(console.Write(Bytes("line")), kOk);
  EXPECT_EQ(console.EndLine(), kOk);
  EXPECT_EQ(file.Taken(), "");
  EXPECT_EQ(console.Write(Bytes(std::string(Win32Console::kBatchBytes, 'z'))), kOk);
  EXPECT_EQ(file.Taken(), "line\r\n" + std::string(Win32Console::kBatchBytes - 6, 'z'));
  EXPECT_EQ(console.Finish(), kOk);
  EXPECT_EQ(file.Taken(), "zzzzzz");
}

// Points the process's standard output at `handle` for one scope.
class ScopedStandardOutput {
 public:
  explicit ScopedStandardOutput(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~ScopedStandardOutput() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

TEST(Win32ConsoleTest, StandardIoTakesOverTheOutput) {
  const struct {
    const char* what;
    bool standard_output;
    int switched;
    std::string direct_at_switch;  // what the direct console holds right after the switch
    std::string direct;
    std::string standard;
  } cases[] = {
      {"the collected text goes out first, the rest to the standard output", true, kOk, "a\r\n", "",
       "b\r\n"},
      {"without a standard output the direct console stays", false, kWriteFault, "", "a\r\nb\r\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile direct;
    TempFile standard;
    Win32Console console(direct.handle());
    int row = 0;
    {
      ScopedStandardOutput redirect(c.standard_output ? standard.handle() : nullptr);
      RunSteps(console, {{kHide}, {kWrite, "a"}, {kEndLine}});
      EXPECT_EQ(console.UseStandardIo(), c.switched);
      EXPECT_EQ(direct.Taken(), c.direct_at_switch);
      RunSteps(console, {{kHide}, {kWrite, "b"}, {kEndLine}});
      row = console.CursorRow();
      EXPECT_EQ(console.Finish(), kOk);
    }
    EXPECT_EQ(direct.Taken(), c.direct);
    EXPECT_EQ(standard.Taken(), c.standard);
    EXPECT_EQ(row, 3);  // the cursor model goes on across the switch
  }
}

TEST(Win32ConsoleTest, ARefusedWriteComesBackFromTheNextOperation) {
  const std::string almost_a_batch(Win32Console::kBatchBytes - 1, 'y');
  const struct {
    const char* what;
    std::vector<Step> steps;
    int finished;
  } cases[] = {
      {"the write that fills the batch",
       {{kWrite, "x"}, {.op = kWrite, .text = almost_a_batch + "yy", .result = kWriteFault}},
       kWriteFault},  // its last byte was collected after the refusal, and is refused too
      {"the end of a small run", {{kWrite, "the whole transcript"}, {kEndLine}}, kWriteFault},
      {"a clearing's, at the next write",
       {{kWrite, almost_a_batch}, {kClear}, {.op = kWrite, .text = "", .result = kWriteFault}},
       kOk},
      {"a placement's, at the next line end",
       {{kWrite, almost_a_batch},
        {.op = kPlace, .column = 1, .row = 1},
        {.op = kEndLine, .result = kWriteFault}},
       kWriteFault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe pipe;
    pipe.CloseReadEnd();
    Win32Console console(pipe.write_end());
    RunSteps(console, c.steps);
    EXPECT_EQ(console.Finish(), c.finished);
    EXPECT_EQ(console.Finish(), kOk);  // the refused bytes are gone with their failure
  }
}

TEST(Win32ConsoleTest, AfterABreakAStalledPipeIsGivenUpAfterAboutASecond) {
  using std::chrono::milliseconds;
  const struct {
    bool stalled;
    milliseconds least, most;
    std::string taken;
  } cases[] = {
      {true, milliseconds(900), milliseconds(3000), ""},
      {false, milliseconds(0), milliseconds(500), "line\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stalled ? "stalled" : "read");
    Pipe pipe;
    if (c.stalled) pipe.Fill();
    Win32Console console(pipe.write_end());
    RunSteps(console, {{kWrite, "line"}, {kEndLine}});
    const auto start = std::chrono::steady_clock::now();
    console.FinishPromptly();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, c.least);
    EXPECT_LT(waited, c.most);
    EXPECT_TRUE(pipe.Waits());  // the pipe is left as it was found
    if (!c.stalled) {
      EXPECT_EQ(pipe.Taken(), c.taken);
    }
  }
}

TEST(Win32ConsoleTest, WithoutAConsoleWindowTheDirectConsoleIsTheStandardError) {
  const HANDLE window =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool has_window = window != INVALID_HANDLE_VALUE && GetConsoleMode(window, &mode);
  if (window != INVALID_HANDLE_VALUE) CloseHandle(window);
  if (has_window) GTEST_SKIP() << "the process has a console window";
  TempFile file;
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, file.handle());
  {
    Win32Console console;
    RunSteps(console, {{kWrite, "x"}, {kEndLine}});
  }
  SetStdHandle(STD_ERROR_HANDLE, saved);
  EXPECT_EQ(file.Taken(), "x\r\n");
}

// What a console window is given for Shift-JIS text, in the pieces that the writes bring.
TEST(Win32ConsoleTest, AWindowShowsCodePage932AsUtf16) {
  const struct {
    std::vector<std::string> pieces;
    std::wstring shown;
    int held = -1;  // the lead byte still waiting at the end
  } cases[] = {
      {{"\x82\x67\x82\x6F"}, L"\xFF28\xFF30"},                // ＨＰ
      {{"\x93\xFA\x96\x7B\x81\x40"}, L"\x65E5\x672C\x3000"},  // 日本, full-width blank
      {{"\xA5\xC3\xDE"}, L"\xFF65\xFF83\xFF9E"},              // ･ﾃﾞ
      {{"HP.LOG \\~"}, L"HP.LOG \\~"},                        // 5Ch and 7Eh as in ASCII
      {{"A\x1B[2J\x07\x7F\t\rB"}, L"A?[2J????B"},             // control bytes
      {{"A\x80\xA0\xFD\xFE\xFFZ"}, L"A\xFFFD\xFFFD\xFFFD\xFFFD\xFFFDZ"},  // no characters
      {{"\x82\x67\x85\x40\x82\x67"}, L"\xFF28\xFFFD\xFF28"},  // an unassigned pair: one U+FFFD
      {{"\x81\x20Z"}, L"\xFFFDZ"},        // a lead byte takes the next byte with it
      {{"\x82\x1BZ"}, L"\xFFFDZ"},        // a control byte too: no ESC behind a lead byte
      {{"X\x82", "\x67Y"}, L"X\xFF28Y"},  // a pair split across two writes
      {{"\x82", "\x1B"}, L"\xFFFD"},
      {{"\x82", "", "\x67"}, L"\xFF28"},  // an empty write keeps the lead byte waiting
      {{"A\x82"}, L"A", 0x82},
      {{"\x82\x82\x82"}, L"\xFF42", 0x82},  // ｂ, then a lead byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    int held = -1;
    std::wstring shown;
    for (const std::string& piece : c.pieces) {
      std::wstring wide(piece.size(), L'\0');
      wide.resize(WideForConsoleWindow(Bytes(piece), &held, wide.data()));
      shown += wide;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(held, c.held);
  }
}

}  // namespace
}  // namespace torvex
