// Windows only: the Win32 console itself, run under wine. wine gives a test no console
// window: the console is tested redirected (to a temporary file or a pipe), and in a window
// the tests of the window run again in a child process attached to a pseudo console, where
// they make screen buffers of the sizes they need and read back what the console left.
#include "platform/win32/console.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/console_steps.h"

namespace torvex {
namespace {

using testing::Bytes;

// A count of zero or less gives an empty string, and nothing is put between the copies.
std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// A temporary file for the console to write to, deleted when closed.
class TempFile {
 public:
  // GetTempFileNameW with a unique number of 0 creates the file itself, so CREATE_ALWAYS opens
  // that file again and empties it. The share mode of 0 keeps a second open from succeeding while
  // the handle lives, so what is written has to be read back through this same handle.
  TempFile() {
    wchar_t directory[MAX_PATH];
    wchar_t name[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    GetTempFileNameW(directory, L"tvx", 0, name);
    handle_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  // Closing the handle also removes the file, because it was opened with
  // FILE_FLAG_DELETE_ON_CLOSE. A console writing to the handle must therefore be gone before the
  // TempFile is.
  ~TempFile() { CloseHandle(handle_); }
  HANDLE handle() const { return handle_; }
  // What reached the file since the last call.
  std::string Taken() {
    std::string taken;
    char chunk[4096];
    for (;;) {
      // The explicit offset makes the read independent of the file pointer, which the writes
      // through the same handle move. The loop runs until a read fails or brings nothing, as it
      // does at the end of the file, so the pointer is left at the end and the next write appends.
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
  // Offset of the first byte that Taken has not returned yet. It only grows, and Taken splits it
  // into two 32-bit halves for OVERLAPPED.
  std::uint64_t read_ = 0;
};

// An anonymous pipe with both ends in the test's hands: the console under test gets the write end,
// and the test drains, stalls or closes the other side.
class Pipe {
 public:
  Pipe() { EXPECT_TRUE(CreatePipe(&read_end_, &write_end_, nullptr, 0)); }
  ~Pipe() {
    CloseReadEnd();
    CloseHandle(write_end_);
  }
  HANDLE write_end() const { return write_end_; }
  // Tests call this to make later writes fail for want of a reader, and the destructor calls it
  // again. Setting the handle to null keeps the second call from closing it twice.
  void CloseReadEnd() {
    if (read_end_ != nullptr) CloseHandle(read_end_);
    read_end_ = nullptr;
  }
  // What the pipe holds, taken without waiting.
  std::string Taken() {
    std::string taken;
    DWORD ready = 0;
    // This object holds the write end open, so ReadFile on an empty pipe would block forever.
    // Peeking first means a read is started only when bytes are there.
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
    // Without PIPE_NOWAIT the write that finds the pipe full would block the test itself. With it,
    // such a write returns at once and reports how little it took.
    DWORD no_wait = PIPE_NOWAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(write_end_, &no_wait, nullptr, nullptr));
    const std::string chunk(4096, 'f');
    // Halving the size closes the gap that a larger chunk cannot fill. Where a chunk that does not
    // fit is refused whole and 904 bytes are free, 4096, 2048 and 1024 take nothing, then 512,
    // 256, 128 and 8 fill it. The last size is 1, so not even one byte fits afterwards, and 1 / 2
    // = 0 ends the loop.
    for (DWORD size = 4096; size > 0; size /= 2) {
      // Starts at 1 only to enter the inner loop, which repeats one size until a write takes
      // nothing or fails.
      DWORD took = 1;
      while (took > 0 && WriteFile(write_end_, chunk.data(), size, &took, nullptr)) {
      }
    }
    // Back to waiting writes, so that the console meets a full pipe on which an ordinary write
    // blocks. Leaving PIPE_NOWAIT set would turn the stall into an immediate short write.
    DWORD wait = PIPE_WAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(write_end_, &wait, nullptr, nullptr));
  }
  // Reads the mode back from the write end, so a test can tell whether the console left the pipe
  // in the waiting mode that Fill and CreatePipe give it.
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
  // Double-byte pairs, half-width kana, an escape sequence, control bytes and bytes that are no
  // characters. A window gets substitutes for several of these, as AWindowShowsCodePage932AsUtf16
  // shows, but a redirected console has to hand on each byte as it came.
  const std::string every_kind = "\x82\x67\x82\x6F A\xA5\xC3\xDE\\~\x1B[2J\x07\x7F\x80\xFF\t\r\n";
  // 12000 copies of three bytes make 36000. As single bytes and pairs alternate, a byte lost,
  // doubled or moved where two batches meet breaks the pattern and the comparison.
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
    // Declared before the console, so destroyed after it: the handle stays open for as long as the
    // console can still write. The other tests here keep the same order.
    TempFile file;
    Win32Console console(file.handle());
    RunSteps(console, c.steps);
    EXPECT_EQ(console.Finish(), kOk);
    // A second Finish has nothing left to write. It must succeed, and the comparison below shows
    // that it does not send the text again.
    EXPECT_EQ(console.Finish(), kOk);
    EXPECT_EQ(file.Taken(), c.transcript);
  }
}

// "line" and its line end make 6 bytes, which stay collected. Writing kBatchBytes more then gives
// kBatchBytes + 6 in all: one full batch goes out, made of the 6 bytes and kBatchBytes - 6 of the
// new ones, and the last 6 wait for Finish.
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
  // The handle is borrowed, not owned, and null stands for a process without a standard output.
  // The setting belongs to the whole process, so the destructor must put the old one back before
  // other code relies on it.
  explicit ScopedStandardOutput(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~ScopedStandardOutput() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

// Writes one line before UseStandardIo and one after it, and checks which file each line reached.
// When the switch fails, the console has to report it, keep the text it had collected and go on
// with the direct handle.
TEST(Win32ConsoleTest, StandardIoTakesOverTheOutput) {
  const struct {
    const char* what;
    bool standard_output;
    int switched;
    std::string direct_at_switch;  // what the direct console holds right after the switch
    // What the direct file receives after the check at the switch. Taken returns each byte once,
    // so the "a" line of the first case is not listed here again.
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
      // The block keeps the redirection in force for the switch and for Finish, which sends the
      // text still collected. The old standard output is back before the files are compared.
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
    // One line end on each side of the switch leads from row 1 to row 3. Starting the count afresh
    // at the switch would give 2.
    EXPECT_EQ(row, 3);  // the cursor model goes on across the switch
  }
}

TEST(Win32ConsoleTest, ARefusedWriteComesBackFromTheNextOperation) {
  // One byte short of a batch, so writing it alone only collects it. With the "x" of the first
  // case in front it makes exactly a batch, and the refusal falls within that write.
  const std::string almost_a_batch(Win32Console::kBatchBytes - 1, 'y');
  const struct {
    const char* what;
    std::vector<Step> steps;
    // What the first Finish returns. It is a fault only when bytes were still collected after the
    // earlier failure was reported: the line end of the last case adds its own two bytes, which
    // are refused in turn, while the empty write of the case before adds none and leaves Finish
    // with kOk.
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
    // With no reader left, each write to the pipe fails at once, so the test needs no full disk or
    // other real fault.
    pipe.CloseReadEnd();
    Win32Console console(pipe.write_end());
    RunSteps(console, c.steps);
    EXPECT_EQ(console.Finish(), c.finished);
    EXPECT_EQ(console.Finish(), kOk);  // the refused bytes are gone with their failure
  }
}

// FinishPromptly has to return even when nobody reads. The stalled case must wait for close to a
// second but not much longer, and the case with room in the pipe must deliver its line without
// that wait.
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
    // The pipe is filled before the console gets it, so not one byte of the line can go out. The
    // steps that follow only collect the line, and the wait falls inside the measured call.
    if (c.stalled) pipe.Fill();
    Win32Console console(pipe.write_end());
    RunSteps(console, {{kWrite, "line"}, {kEndLine}});
    const auto start = std::chrono::steady_clock::now();
    console.FinishPromptly();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, c.least);
    EXPECT_LT(waited, c.most);
    EXPECT_TRUE(pipe.Waits());  // the pipe is left as it was found
    // The stalled pipe holds the filler bytes of Fill, not console text, so only the pipe with
    // room is compared.
    if (!c.stalled) {
      EXPECT_EQ(pipe.Taken(), c.taken);
    }
  }
}

TEST(Win32ConsoleTest, WithoutAConsoleWindowTheDirectConsoleIsTheStandardError) {
  // CONOUT$ names the console's own screen buffer, whatever the standard handles point at. Opening
  // it and getting a mode from it tells that a window is there even when the output is redirected.
  const HANDLE window =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool has_window = window != INVALID_HANDLE_VALUE && GetConsoleMode(window, &mode);
  if (window != INVALID_HANDLE_VALUE) CloseHandle(window);
  // With a window the default console would write there and nothing would reach the file that
  // stands in for the standard error.
  if (has_window) GTEST_SKIP() << "the process has a console window";
  TempFile file;
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, file.handle());
  {
    // The console is made after the standard error was replaced and destroyed before it is put
    // back. No Finish is called: the text is still collected when the block ends, so the
    // destructor has to send it.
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
    // -1 means that no lead byte waits. The loop below starts from the same value and passes it
    // from piece to piece.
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
      // One UTF-16 unit for each input byte is room enough: a pair gives one unit for two bytes,
      // and a held lead byte joins the first byte of the next piece. For "X\x82" and then "\x67Y"
      // the first call gives X and holds 0x82, and the second gives U+FF28 and Y, two units for
      // two bytes. The returned count then trims the string.
      std::wstring wide(piece.size(), L'\0');
      wide.resize(WideForConsoleWindow(Bytes(piece), &held, wide.data()));
      shown += wide;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(held, c.held);
  }
}

// The console window that the tests of the window need.
enum class WindowRun { kHere, kInChild, kNone };

// Asks the console itself instead of the standard handles, because the child process has a window
// while its output and error go to a file. The mode's value is not used; only whether the handle
// yields one counts.
bool has_console_window() {
  const HANDLE window =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool has = window != INVALID_HANDLE_VALUE && GetConsoleMode(window, &mode);
  if (window != INVALID_HANDLE_VALUE) CloseHandle(window);
  return has;
}

// kHere when this process has a console window. Else the running test runs again in a child
// process of this test program attached to a pseudo console of its own, and its result
// counts here (kInChild); kNone when the host makes no pseudo console.
WindowRun run_in_console_window() {
  if (has_console_window()) return WindowRun::kHere;
  // The child inherits this variable and so knows that it is the child. Without the mark, a child
  // that got no window would start a child of its own, and so on without end; with it, the test
  // fails there instead.
  constexpr const wchar_t* kChildMark = L"TORVEX_TEST_IN_PSEUDO_CONSOLE";
  // Asked with no buffer, the call returns the size it would need, terminator included, so
  // anything but 0 means that the variable is set.
  if (GetEnvironmentVariableW(kChildMark, nullptr, 0) != 0) {
    ADD_FAILURE() << "the child process has no console window";
    return WindowRun::kInChild;
  }
  // Declared by Windows 10's headers, which this build does not target.
  using Create = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
  using Close = void(WINAPI*)(void*);
  // Both functions are looked up at run time, so the test program still starts on a host that
  // lacks them and the caller can skip the test. kernel32.dll is already loaded in the process, so
  // the module handle needs no release.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
  const auto close = reinterpret_cast<Close>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
  if (create == nullptr || close == nullptr) return WindowRun::kNone;
  HANDLE input_read, input_write, output_read, output_write;
  if (!CreatePipe(&input_read, &input_write, nullptr, 0)) return WindowRun::kNone;
  if (!CreatePipe(&output_read, &output_write, nullptr, 0)) return WindowRun::kNone;
  void* pseudo = nullptr;
  if (create(COORD{80, 25}, input_read, output_write, 0, &pseudo) != S_OK) return WindowRun::kNone;

  constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;
  SIZE_T size = 0;
  // The first call fails by design and only reports how many bytes the list needs; the second sets
  // up the list in that memory. The vector has to stay alive until the list is deleted after
  // CreateProcessW.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list(size);
  const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  // The attribute's value is the pseudo console handle itself, not the address of the variable
  // that holds it.
  UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute, pseudo, sizeof pseudo, nullptr,
                            nullptr);
  // The child's report goes to a file; its console is the pseudo console.
  TempFile report;
  // CreateProcessW below passes on inheritable handles only. The report must be one of them, while
  // the four pipe ends, created without security attributes, stay with the parent.
  SetHandleInformation(report.handle(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOEXW start{};
  // The size of the extended structure, not of the StartupInfo inside it: together with
  // EXTENDED_STARTUPINFO_PRESENT it lets CreateProcessW find the attribute list.
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdOutput = report.handle();
  start.StartupInfo.hStdError = report.handle();
  start.lpAttributeList = attributes;
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  // Names just the running test, so the child repeats that one and its exit code is the result of
  // that one. Test names are C++ identifiers, which lets the plain ASCII form be widened character
  // by character below.
  const std::string filter = std::string(test.test_suite_name()) + "." + test.name();
  // The quotes keep a program path with blanks in one piece. The command has to be a writable
  // string, because CreateProcessW may change the buffer it is given.
  std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                         std::wstring(filter.begin(), filter.end());
  // Set only around CreateProcessW, which copies the parent's environment for the child. Left in
  // place, it would make the next window test in this process take itself for a child and fail.
  SetEnvironmentVariableW(kChildMark, L"1");
  PROCESS_INFORMATION child{};
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, nullptr, &start.StartupInfo, &child);
  SetEnvironmentVariableW(kChildMark, nullptr);
  DeleteProcThreadAttributeList(attributes);
  // Stays 1 when the child cannot be started, so the check of the exit code fails as well and
  // prints the report.
  DWORD code = 1;
  if (started) {
    // What the pseudo console draws is read and dropped, so that it never waits for room.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      // Each round empties the output pipe and then waits up to 10 ms for the child to end. A
      // child still running after 120 seconds is terminated, and the code read afterwards is not 0
      // whether the termination has completed or not, so a hang counts as a failure.
      DWORD ready = 0;
      while (PeekNamedPipe(output_read, nullptr, 0, nullptr, &ready, nullptr) && ready > 0) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(output_read, chunk, sizeof chunk, &got, nullptr)) break;
      }
      if (WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0) break;
      if (std::chrono::steady_clock::now() > give_up) {
        TerminateProcess(child.hProcess, 1);
        break;
      }
    }
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  // The pseudo console works on these pipes, so it is closed while their ends are still open.
  close(pseudo);
  for (const HANDLE pipe_end : {input_read, input_write, output_read, output_write}) {
    CloseHandle(pipe_end);
  }
  EXPECT_TRUE(started);
  // The child wrote through an inherited copy of the handle and so moved the file pointer they
  // share. Taken reads from its own offset, 0 here, and gets the whole report all the same.
  EXPECT_EQ(code, 0u) << "in a pseudo console:\n" << report.Taken();
  return WindowRun::kInChild;
}

// A screen buffer of the process's console: a window of `columns` x `rows` on a buffer of
// `buffer_columns` x `buffer_rows`, blank, its cursor shown at the top left.
class WindowBuffer {
 public:
  WindowBuffer(int columns, int rows, int buffer_columns, int buffer_rows)
      : handle_(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
    // The edges of a SMALL_RECT are inclusive: 10 columns by 4 rows is 0, 0, 9, 3. The checks
    // below add 1 for the same reason.
    const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    // The window is set twice because a buffer cannot become smaller than its window, nor a window
    // larger than its buffer. When shrinking, the first call makes room for the smaller buffer;
    // when growing, it may fail, and the call after the resize does the work.
    SetConsoleWindowInfo(handle_, TRUE, &window);
    SetConsoleScreenBufferSize(
        handle_, COORD{static_cast<SHORT>(buffer_columns), static_cast<SHORT>(buffer_rows)});
    SetConsoleWindowInfo(handle_, TRUE, &window);
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    EXPECT_EQ(info.dwSize.X, buffer_columns);
    EXPECT_EQ(info.dwSize.Y, buffer_rows);
    EXPECT_EQ(info.srWindow.Right - info.srWindow.Left + 1, columns);
    EXPECT_EQ(info.srWindow.Bottom - info.srWindow.Top + 1, rows);
  }
  ~WindowBuffer() { CloseHandle(handle_); }
  WindowBuffer(const WindowBuffer&) = delete;
  WindowBuffer& operator=(const WindowBuffer&) = delete;
  HANDLE handle() const { return handle_; }
  CONSOLE_SCREEN_BUFFER_INFO Info() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(handle_, &info);
    return info;
  }
  // Every row of the buffer, without the blanks that end it.
  std::vector<std::wstring> Rows() const {
    const CONSOLE_SCREEN_BUFFER_INFO info = Info();
    std::vector<std::wstring> rows;
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD got = 0;
      ReadConsoleOutputCharacterW(handle_, row.data(), info.dwSize.X, COORD{0, y}, &got);
      // Keeps only the cells that were really read, so a failed read gives an empty row instead of
      // one that looks like blanks.
      row.resize(got);
      // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
      // row is erased and compares equal to L"".
      row.erase(row.find_last_not_of(L' ') + 1);
      rows.push_back(row);
    }
    return rows;
  }
  bool CursorShown() const {
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(handle_, &cursor);
    return cursor.bVisible != FALSE;
  }

 private:
  HANDLE handle_;
};

// What a run of steps left in a window, and the cursor's row after each step and the end.
struct WindowOutcome {
  std::vector<std::wstring> rows;
  // Taken from the buffer and counted from 0, unlike the rows in cursor_rows and in the
  // placements, which the console counts from 1.
  int cursor_x = 0, cursor_y = 0, window_top = 0;
  bool cursor_shown = false;
  // One entry more than the case has steps: the last is the row after Finish.
  std::vector<int> cursor_rows;
  bool screen_to_the_end = false;
};

struct WindowCase {
  const char* what;
  int columns, rows, buffer_rows;
  std::vector<Step> steps;
  bool screen_to_the_end;                   // whether the console still writes a screen at the end
  // Left empty, the case only requires that the screen and the direct writes agree.
  std::vector<std::wstring> expected = {};  // the buffer's rows, when they are known
  int buffer_columns = 0;                   // the window's width unless given
  // Indexes into steps, counted from 0: {2} waits after the third step. In the case that uses it
  // the row of double-byte characters is then really in the window before the later steps blank
  // it.
  std::vector<std::size_t> refreshed_after = {};  // steps after which the window is refreshed
};

// Run as a screen or directly; with a wait for the screen's refresh after the case's chosen
// steps, or after every step.
WindowOutcome run_in_window(const WindowCase& c, bool as_screen, bool refreshed_between) {
  WindowBuffer buffer(c.columns, c.rows, c.buffer_columns > 0 ? c.buffer_columns : c.columns,
                      c.buffer_rows);
  WindowOutcome outcome;
  {
    const auto console = std::make_unique<Win32Console>(buffer.handle(), as_screen);
    // Steps go in one at a time so that the model's row can be recorded after each. A difference
    // between the two ways of writing then shows at the step where it begins, not just at the end.
    for (std::size_t at = 0; at < c.steps.size(); ++at) {
      RunSteps(*console, {c.steps[at]});
      outcome.cursor_rows.push_back(console->CursorRow());
      // Longer than the screen waits: the window is brought to the model here.
      if (as_screen && (refreshed_between ||
                        std::count(c.refreshed_after.begin(), c.refreshed_after.end(), at))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
      }
    }
    // Asked before Finish, so it tells what the steps alone led to.
    outcome.screen_to_the_end = console->WritesAScreen();
    EXPECT_EQ(console->Finish(), kOk);
    outcome.cursor_rows.push_back(console->CursorRow());
  }
  // Read after the block has destroyed the console, so that its last output and the state of its
  // cursor are in the buffer.
  outcome.rows = buffer.Rows();
  const CONSOLE_SCREEN_BUFFER_INFO info = buffer.Info();
  outcome.cursor_x = info.dwCursorPosition.X;
  outcome.cursor_y = info.dwCursorPosition.Y;
  outcome.window_top = info.srWindow.Top;
  outcome.cursor_shown = buffer.CursorShown();
  return outcome;
}

TEST(Win32WindowTest, AWindowWrittenAsAScreenEndsAsDirectWritesLeaveIt) {
  const WindowRun run = run_in_console_window();
  if (run == WindowRun::kNone) GTEST_SKIP() << "the host makes no pseudo console";
  if (run == WindowRun::kInChild) return;
  // As wide as the 10-column window. Written at row 2 it fills the row, so the cursor moves to row
  // 3 at once, the line end after it does not move it again, and "x" lands in row 3.
  const std::string ten(10, ' ');
  const WindowCase cases[] = {
      {"a short line over a longer one leaves no tail",
       10,
       4,
       4,
       {{kClear},
        {kHide},
        {kWrite, "a longer"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "short"},
        {kEndLine}},
       true,
       {L"short", L"", L"", L""}},
      {"a full row: the cursor moves on at once, and the line end after it is no move",
       10,
       4,
       4,
       {{kClear},
        {kWrite, "0123456789"},
        {kEndLine},
        {kWrite, "next"},
        {kEndLine},
        {kWrite, "abcdefghij"}},
       true,
       {L"0123456789", L"next", L"abcdefghij", L""}},
      {"text longer than a row goes on at column 1 of the next",
       10,
       4,
       4,
       {{kClear}, {kWrite, "abcdefghijklmno"}, {kEndLine}, {kWrite, "p"}},
       true,
       {L"abcdefghij", L"klmno", L"p", L""}},
      {"a full last row scrolls the window at once",
       10,
       3,
       3,
       {{kClear},
        {.op = kPlace, .column = 1, .row = 3},
        {kWrite, "0123456789"},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "top"},
        {kEndLine}},
       true,
       {L"top", L"0123456789", L""}},
      {"lines past the window's last row move it down the buffer, the rows above kept",
       10,
       3,
       6,
       {{kClear},
        {kWrite, "line 1"},
        {kEndLine},
        {kWrite, "line 2"},
        {kEndLine},
        {kWrite, "line 3"},
        {kEndLine},
        {kWrite, "line 4"},
        {kEndLine},
        {kWrite, "line 5"},
        {kEndLine}},
       true,
       {L"line 1", L"line 2", L"line 3", L"line 4", L"line 5", L""}},
      {"lines past the buffer's last row scroll the buffer",
       10,
       3,
       3,
       {{kClear},
        {kWrite, "line 1"},
        {kEndLine},
        {kWrite, "line 2"},
        {kEndLine},
        {kWrite, "line 3"},
        {kEndLine},
        {kWrite, "line 4"}},
       true,
       {L"line 3", L"line 4", L""}},
      {"a clear after scrolling blanks the window only",
       10,
       3,
       6,
       {{kClear},
        {kWrite, "line 1"},
        {kEndLine},
        {kWrite, "line 2"},
        {kEndLine},
        {kWrite, "line 3"},
        {kEndLine},
        {kWrite, "line 4"},
        {kEndLine},
        {kClear},
        {kWrite, "after"},
        {kEndLine}},
       true,
       {L"line 1", L"line 2", L"after", L"", L"", L""}},
      {"double-byte characters: a line over a longer one",
       20,
       4,
       4,
       {{kClear},
        {kWrite, "\x82\x67\x82\x6F\x82\x67\x82\x6F"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "\x82\x67"},
        {kEndLine},
        {kWrite, "A\x82"},
        {kWrite, "\x6FZ"},
        {kEndLine}},
       true},
      {"single-byte text over a row of double-byte characters",
       20,
       4,
       4,
       {{kClear},
        {kWrite, "\x82\x67\x82\x6Fxy"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "abcdxy"},
        {kEndLine}},
       true,
       {L"abcdxy", L"", L"", L""}},
      {"a line end at column 1 blanks a row of double-byte characters",
       20,
       4,
       4,
       {{kClear},
        {kWrite, "\x82\x67\x82\x6Fxy"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "abcdxy"},
        {kEndLine}},
       true,
       {L"abcdxy", L"", L"", L""},
       0,
       {2}},
      {"a row of blanks over a row of double-byte characters",
       10,
       4,
       4,
       {{kClear},
        {kHide},
        {.op = kPlace, .column = 1, .row = 2},
        {kWrite, "\x81\x40\x8C\xBB\x8D\xDD"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 2},
        {kWrite, ten},
        {kEndLine},
        {kWrite, "x"},
        {kEndLine}},
       true,
       {L"", L"", L"x", L""}},
      {"rows of double-byte characters scroll with the window",
       10,
       3,
       3,
       {{kClear},
        {kWrite, "\x82\x67\x82\x6F"},
        {kEndLine},
        {kWrite, "ab"},
        {kEndLine},
        {kWrite, "\x82\x67"},
        {kEndLine},
        {kWrite, "c"},
        {kEndLine},
        {.op = kPlace, .column = 1, .row = 1},
        {kWrite, "xyz"},
        {kEndLine}},
       true,
       {L"xyz", L"c", L""}},
      {"a double-byte character at the last column",
       10,
       4,
       4,
       {{kClear}, {kWrite, "abcdefghi\x82\x67"}, {kEndLine}, {kWrite, "next"}, {kEndLine}},
       false},
      {"double-byte characters past the end of a row",
       10,
       4,
       4,
       {{kClear}, {kWrite, "\x82\x67\x82\x6F\x82\x67\x82\x6F\x82\x67\x82\x6F"}, {kEndLine}},
       false},
      {"a placement right of column 1 on a row of double-byte characters",
       10,
       4,
       4,
       {{kClear},
        {kWrite, "\x82\x67\x82\x6F"},
        {kEndLine},
        {.op = kPlace, .column = 3, .row = 1},
        {kWrite, "x"}},
       false},
      {"a lead byte alone at a line end",
       10,
       4,
       4,
       {{kClear}, {kWrite, "ab\x82"}, {kEndLine}, {kWrite, "c"}},
       false},
      {"a byte that is no character", 10, 4, 4, {{kClear}, {kWrite, "a\x80z"}, {kEndLine}}, false},
      {"a buffer wider than its window is written directly",
       10,
       4,
       4,
       {{kClear}, {kWrite, "abc"}, {kEndLine}},
       false,
       {},
       20},
  };
  for (const WindowCase& c : cases) {
    // The case runs with and without pauses because a screen may reach the window in one go or
    // step by step, and both must leave the same picture. The direct run takes no pauses in either
    // round.
    for (const bool refreshed_between : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (refreshed_between ? ", refreshed between steps" : ""));
      const WindowOutcome screen = run_in_window(c, true, refreshed_between);
      const WindowOutcome direct = run_in_window(c, false, refreshed_between);
      EXPECT_EQ(screen.rows, direct.rows);
      EXPECT_EQ(screen.cursor_x, direct.cursor_x);
      EXPECT_EQ(screen.cursor_y, direct.cursor_y);
      EXPECT_EQ(screen.window_top, direct.window_top);
      EXPECT_EQ(screen.cursor_rows, direct.cursor_rows);
      // Holds for the cases that hide the cursor and never show it again too: the console has to
      // bring it back by the time it is gone.
      EXPECT_TRUE(screen.cursor_shown);
      EXPECT_TRUE(direct.cursor_shown);
      EXPECT_EQ(screen.screen_to_the_end, c.screen_to_the_end);
      EXPECT_FALSE(direct.screen_to_the_end);
      if (!c.expected.empty()) {
        // Comparing the direct rows is enough, since the screen's rows were found equal to them
        // above.
        EXPECT_EQ(direct.rows, c.expected);
      }
    }
  }
}

TEST(Win32WindowTest, AWindowShowsTheLastTextSoonAfterTheRunGoesQuiet) {
  const WindowRun run = run_in_console_window();
  if (run == WindowRun::kNone) GTEST_SKIP() << "the host makes no pseudo console";
  if (run == WindowRun::kInChild) return;
  WindowBuffer buffer(20, 4, 20, 4);
  const auto console = std::make_unique<Win32Console>(buffer.handle(), true);
  RunSteps(*console, {{kClear}, {kWrite, "quiet"}, {kEndLine}, {kWrite, "at last"}});
  // Written directly, the text would be in the window without any refresh, and the test would
  // prove nothing about the timer.
  ASSERT_TRUE(console->WritesAScreen());
  // No operation comes after the text: the timer brings the window to it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls the second row every 10 ms instead of sleeping for a fixed time. After 5 seconds it
  // stops, and the comparison below fails and shows what the window held.
  while (buffer.Rows()[1] != L"at last" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Compared before Finish, which could bring the window up to date by itself and hide a timer
  // that never ran.
  EXPECT_EQ(buffer.Rows(), (std::vector<std::wstring>{L"quiet", L"at last", L"", L""}));
  EXPECT_EQ(console->Finish(), kOk);
}

}  // namespace
}  // namespace torvex
