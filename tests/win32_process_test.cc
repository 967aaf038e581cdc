// Windows only: the environment as the Win32 process gives it, run under wine.
#include "platform/win32/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
  Win32Process process;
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

}  // namespace
}  // namespace torvex
