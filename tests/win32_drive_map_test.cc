// Windows only: the DOS form of a host current directory, on Windows' own drive or a drive of
// its own, run under wine.
#include "platform/win32/drive_map.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Str;

TEST(Win32DriveMapTest, CurrentDirectoryOnWindowsDriveOrADriveOfItsOwn) {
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
