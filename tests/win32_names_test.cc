// Windows only: the host names of DOS paths and the DOS form of a current directory, run
// under wine. The file services on those names are tested in win32_file_system_test.cc.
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

std::wstring HostName(const std::wstring& root, const std::string& below) {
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
    EXPECT_EQ(HostName(c.root, c.below), c.wide) << Str(Bytes(c.below)).substr(0, 40);
  }
}

TEST(Win32NamesTest, CurrentDirectoryOnWindowsDriveOrADriveOfItsOwn) {
  const std::wstring deep = L"\\" + std::wstring(2100, L'\u3042');  // 4201 bytes in Shift-JIS
  const struct {
    std::wstring host;
    std::uint8_t unused;
    std::uint8_t drive;
    std::string path;
    std::wstring root;  // of the drive of its own; empty for none
  } cases[] = {
      {L"C:\\", 'D', 'C', "\\", L""},
      {L"c:\\Users\\me", 'D', 'C', "\\USERS\\ME", L""},
      {L"\\\\?\\C:\\Users", 'D', 'C', "\\USERS", L""},
      {L"C:\\表ッx", 'D', 'C', Str(Sjis<"\\表ッX">()), L""},
      {L"C:\\Users\\Jos\u00E9", 'D', 'D', "\\", L"C:\\Users\\Jos\u00E9"},
      {L"C:\\Users\\Jos\u00E9\\logs\\1994", 'E', 'E', "\\LOGS\\1994", L"C:\\Users\\Jos\u00E9"},
      {L"C:\\Jos\u00E9\\x\\\uD55C\uAD6D\uC5B4\\y", 'D', 'D', "\\Y",
       L"C:\\Jos\u00E9\\x\\\uD55C\uAD6D\uC5B4"},
      {L"C:\\dir\u00D6", 'D', 'D', "\\", L"C:\\dir\u00D6"},
      {L"C:\\a\u00A5b\\c", 'D', 'D', "\\C", L"C:\\a\u00A5b"},
      {L"\\\\?\\C:\\a\u00A5b", 'D', 'D', "\\", L"C:\\a\u00A5b"},
      // Too deep for a DOS path: the folder itself is the root.
      {L"C:" + deep, 'D', 'D', "\\", L"C:" + deep},
      {L"C:\\Jos\u00E9" + deep, 'D', 'D', "\\", L"C:\\Jos\u00E9" + deep},
      // No drive: a share's folder, or no letter left.
      {L"\\\\server\\share\\logs", 'D', 'D', "\\?", L""},
      {L"\\\\?\\UNC\\server\\share", 'D', 'D', "\\?", L""},
      {L"C:\\Jos\u00E9", 0, 'Z', "\\?", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Str(Cp932TextFromWide<80>(c.host.data(), c.host.size())));
    const CurrentMapping mapping =
        MapCurrentDirectory(c.host.data(), static_cast<int>(c.host.size()), c.unused);
    EXPECT_EQ(mapping.current.drive, c.drive);
    EXPECT_EQ(Str(mapping.current.path), c.path);
    if (c.root.empty()) {
      EXPECT_EQ(mapping.own_drive, 0);
      continue;
    }
    EXPECT_EQ(mapping.own_drive, c.unused);
    EXPECT_EQ(c.host.substr(static_cast<std::size_t>(mapping.root_start),
                            static_cast<std::size_t>(mapping.root_end - mapping.root_start)),
              c.root);
  }
}

}  // namespace
}  // namespace torvex
