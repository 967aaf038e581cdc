// Windows only: the parameters, the environment and the date as the Win32 process gives
// them, run under wine.
#include "platform/win32/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

// Sets an environment variable for the length of a scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    const DWORD length = GetEnvironmentVariableW(name, saved_, kRoom);
    had_ = length > 0 && length < kRoom;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? saved_ : nullptr); }

 private:
  static constexpr DWORD kRoom = 32768;
  const wchar_t* name_;
  wchar_t saved_[kRoom];
  bool had_ = false;
};

TEST(Win32ProcessTest, EnvironmentValuesAreExactOrNameNoFile) {
  Win32Process process(L"torvex.exe");
  {
    const ScopedVariable variable(L"TORVEX_TEST_VALUE", L"C:\\\u65E5\u672C\\HP\u00D6.LOG");
    EXPECT_EQ(Str(process.EnvironmentValue(Bytes("TORVEX_TEST_VALUE"))),
              "C:\\\x93\xFA\x96\x7B\\HP?.LOG");
  }
  // The search path entry by entry: those without an exact form (José, a¥b) name no
  // directory and are left out, as is one that does not fit whole; the others stay.
  const std::wstring too_long = L"C:\\" + std::wstring(kMaxPath, L'L');
  const ScopedVariable path(L"PATH", L"C:\\bin;C:\\Jos\u00E9\\bin;;C:\\a\u00A5b;" + too_long +
                                         L";D:\\\u8868\\x;C:\\tools");
  EXPECT_EQ(Str(process.EnvironmentValue(Bytes("PATH"))), "C:\\bin;D:\\\x95\\\\x;C:\\tools");
}

// The command line is split as the C runtime splits it, and each argument is one parameter:
// a quoted name keeps its blanks, an argument of blanks is none, and there is no cap.
TEST(Win32ProcessTest, EachArgumentOfTheCommandLineIsOneParameter) {
  std::wstring line =
      L"C:\\torvex\\torvex.exe \"My Logs\\HP.LOG\" -K \"\" \" \t \" \"\t-IA:\\\u65E5\u672C \" "
      L"-OHP\u00D6.MES";
  std::vector<std::string> expected = {"My Logs\\HP.LOG", "-K", "-IA:\\\x93\xFA\x96\x7B",
                                       "-OHP?.MES"};
  for (int i = 1; i <= 200; ++i) {
    line += L" -Z" + std::to_wstring(i);
    expected.push_back("-Z" + std::to_string(i));
  }
  Win32Process process(line.c_str());
  ASSERT_EQ(process.ParameterCount(), static_cast<int>(expected.size()));
  for (int i = 1; i <= process.ParameterCount(); ++i) {
    EXPECT_EQ(Str(process.ParameterText(i)), expected[i - 1]) << i;
  }
  EXPECT_EQ(Str(process.ParameterText(0)), "");
  EXPECT_EQ(Str(process.ParameterText(process.ParameterCount() + 1)), "");
}

// An argument longer than a parameter is cut past the longest path, the blanks in front of
// it dropped first, so it stays longer than any path: also where the cut splits a double-byte
// character (表 is 95h 5Ch), which a cut before that character would leave one byte short.
TEST(Win32ProcessTest, ParameterHoldsAPathWhole) {
  const std::wstring long_name = L"-OX" + std::wstring(kMaxPath, L'\u8868');
  const std::wstring line = L"torvex.exe \"" + std::wstring(3000, L' ') + long_name + L"\"";
  Win32Process process(line.c_str());
  ASSERT_EQ(process.ParameterCount(), 1);
  EXPECT_EQ(process.ParameterText(1).length(), Parameter::kCapacity);
  EXPECT_EQ(Str(process.ParameterText(1)).substr(0, 5), "-OX\x95\x5c");
}

TEST(Win32ProcessTest, SourceDateEpochOfDigitsAloneGivesItsUtcDate) {
  Win32Process process(L"torvex.exe");
  {
    const ScopedVariable epoch(L"SOURCE_DATE_EPOCH", L"770774400");
    const Date date = process.TodayDate();
    EXPECT_EQ(date.year, 1994);
    EXPECT_EQ(date.month, 6);
    EXPECT_EQ(date.day, 5);
  }
  // Any other value leaves the local date.
  for (const wchar_t* value : {L" 770774400", L"+770774400", L"\uFF17\uFF17\uFF10"}) {
    const ScopedVariable epoch(L"SOURCE_DATE_EPOCH", value);
    SYSTEMTIME now;
    GetLocalTime(&now);
    const Date date = process.TodayDate();
    // Around midnight the two readings may straddle a day; the year cannot be off by more.
    EXPECT_NEAR(date.year, now.wYear, 1);
    EXPECT_NE(date.year, 1994);
  }
}

// In a window of its own, as Explorer starts it, the log's folder becomes the current
// directory and the log's parameter its name alone; nothing else moves, and a start from a
// command prompt moves nothing.
TEST(Win32ProcessTest, OwnWindowMakesTheLogsFolderCurrent) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::current_path();
  const fs::path base = fs::temp_directory_path() / L"torvex-own-window";
  fs::remove_all(base);
  fs::create_directories(base / L"logs");
  fs::create_directories(base / L"Jos\u00E9");  // a folder code page 932 has no name for
  const std::wstring b = base.wstring();
  const std::string b932(b.begin(), b.end());  // the temporary folder's name is ASCII
  const struct {
    std::wstring line;
    bool own_window;
    fs::path current;
    std::vector<std::string> parameters;
  } cases[] = {
      {L"torvex.exe \"" + b + L"\\logs\\HP.LOG\"", true, base / L"logs", {"HP.LOG"}},
      {L"torvex.exe -K \" " + b + L"/Jos\u00E9/JUNE.LOG\" -X",
       true,
       base / L"Jos\u00E9",
       {"-K", "JUNE.LOG", "-X"}},
      // The first log counts, as the options read them; an option's path moves nothing.
      {L"torvex.exe -I" + b + L"\\logs " + b + L"\\logs\\A.LOG B.LOG",
       true,
       base / L"logs",
       {"-I" + b932 + "\\logs", "A.LOG", "B.LOG"}},
      {L"torvex.exe HP.LOG", true, base, {"HP.LOG"}},
      {L"torvex.exe " + b + L"\\none\\HP.LOG", true, base, {b932 + "\\none\\HP.LOG"}},
      {L"torvex.exe " + b + L"\\logs\\", true, base, {b932 + "\\logs\\"}},
      {L"torvex.exe " + b + L"\\logs\\HP.LOG", false, base, {b932 + "\\logs\\HP.LOG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    fs::current_path(base);
    Win32Process process(c.line.c_str(), c.own_window);
    EXPECT_EQ(fs::current_path(), c.current);
    ASSERT_EQ(process.ParameterCount(), static_cast<int>(c.parameters.size()));
    for (int i = 1; i <= process.ParameterCount(); ++i) {
      EXPECT_EQ(Str(process.ParameterText(i)), c.parameters[i - 1]) << i;
    }
  }
  fs::current_path(saved);
  fs::remove_all(base);
}

}  // namespace
}  // namespace torvex
