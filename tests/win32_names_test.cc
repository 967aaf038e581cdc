// Windows only: the host names of DOS paths, run under wine. The file services on those names
// are tested in win32_file_system_test.cc and file_system_contract_test.cc.
#include "platform/win32/names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

constexpr wchar_t kNoName[] = L"(no name)";

std::wstring host_name(const std::wstring& root, const std::string& below) {
  WideText wide;
  if (!HostNameOf(root.data(), static_cast<int>(root.size()), Bytes(below), &wide)) {
    return kNoName;
  }
  return std::wstring(wide.chars, static_cast<std::size_t>(wide.length));
}

TEST(Win32NamesTest, LongFormOnlyPastTheShortFormsLength) {
  // "C:" and "\", then a name: the short form holds 259 units, so 256 more.
  const std::string longest(256, 'A');
  const std::wstring wide_longest(256, L'A');
  const std::string folder = "\\" + std::string(300, 'D');
  const std::wstring wide_folder = L"\\" + std::wstring(300, L'D');
  const std::wstring long_form = L"\\\\?\\C:" + wide_folder;
  const struct {
    std::wstring root;
    std::string below;
    std::wstring wide;
  } cases[] = {
      {L"C:", "\\", L"C:\\"},
      {L"C:", "\\HP.LOG", L"C:\\HP.LOG"},
      {L"C:", Str(Sjis<"\\表\\日本語.LOG">()), L"C:\\表\\日本語.LOG"},
      {L"C:", "\\" + longest, L"C:\\" + wide_longest},
      {L"C:", "\\" + longest + "B", L"\\\\?\\C:\\" + wide_longest + L"B"},
      // The short form is Windows' to read: a device, and closing dots that it drops.
      {L"C:", "\\NUL", L"C:\\NUL"},
      {L"C:", "\\X.", L"C:\\X."},
      // The long form drops them as the short form would, and a device's name names no file
      // there, in either case and with any extension.
      {L"C:", folder + "\\HP.", long_form + L"\\HP"},
      {L"C:", folder + "\\HP. .", long_form + L"\\HP"},
      {L"C:", folder + "..\\HP.LOG", long_form + L"\\HP.LOG"},
      {L"C:", folder + "\\HP.LOG", long_form + L"\\HP.LOG"},
      {L"C:", folder + "\\NUL", kNoName},
      {L"C:", folder + "\\nul.txt", kNoName},
      {L"C:", folder + "\\Com1", kNoName},
      {L"C:", folder + "\\LPT9.LOG", kNoName},
      {L"C:", folder + "\\CONOUT$", kNoName},
      {L"C:", folder + "\\...\\HP.LOG", kNoName},
      {L"C:", folder + "\\COM10", long_form + L"\\COM10"},
      {L"C:", folder + "\\NULL", long_form + L"\\NULL"},
      {L"C:", folder + "\\", long_form + L"\\"},
      // A folder at the root of a drive of its own stays as the host spells it.
      {L"C:\\Users\\Jos\u00E9", "\\", L"C:\\Users\\Jos\u00E9\\"},
      {L"C:\\Users\\Jos\u00E9", "\\LOGS\\HP.LOG", L"C:\\Users\\Jos\u00E9\\LOGS\\HP.LOG"},
      {L"C:\\d. ", folder + "\\HP.", L"\\\\?\\C:\\d. " + wide_folder + L"\\HP"},
      // No code page 932 text, and a name longer than the long form takes.
      {L"C:", "\\\x81", kNoName},
      {L"C:", "\\\x85\x40", kNoName},
      {L"C:\\" + std::wstring(32760, L'R'), "\\HP.LOG", kNoName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_name(c.root, c.below), c.wide) << Str(Bytes(c.below)).substr(0, 40);
  }
}

}  // namespace
}  // namespace torvex
