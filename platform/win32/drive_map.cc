#include "platform/win32/drive_map.h"

#include <windows.h>

#include <cwchar>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

/// The root of each drive of Windows, two units a letter.
constexpr wchar_t kLetterRoots[] = L"A:B:C:D:E:F:G:H:I:J:K:L:M:N:O:P:Q:R:S:T:U:V:W:X:Y:Z:";

bool is_letter(wchar_t unit) {
  return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z');
}

// The lowest drive letter from C: on that Windows does not use, then A: and B:; 0 when every
// letter is used.
std::uint8_t unused_letter() {
  const DWORD drives = GetLogicalDrives();
  for (int i = 0; i < kDriveCount; ++i) {
    const int number = (i + DriveNumber('C') - 1) % kDriveCount + 1;  // C: to Z:, A:, B:
    if ((drives & (DWORD{1} << (number - 1))) == 0) return DriveLetter(number);
  }
  return 0;
}

std::string_view chars_of(const PathText& text) {
  return std::string_view(reinterpret_cast<const char*>(text.data()),
                          static_cast<std::size_t>(text.length()));
}

}  // namespace

CurrentMapping MapCurrentDirectory(const wchar_t* host, int length, std::uint8_t unused) {
  CurrentMapping mapping;
  // The host's own long form of a drive path is that path.
  int start = 0;
  if (length >= kLongPrefixLength + 2 && std::wmemcmp(host, kLongPrefix, kLongPrefixLength) == 0 &&
      is_letter(host[kLongPrefixLength]) && host[kLongPrefixLength + 1] == L':') {
    start = kLongPrefixLength;
  }
  const std::uint8_t absent = unused != 0 ? unused : 'Z';
  if (length - start < 2 || !is_letter(host[start]) || host[start + 1] != L':') {
    mapping.current.drive = absent;
    mapping.current.path = RestOf(InvalidPath(absent), 3);
    return mapping;
  }

  // A folder whose name has no exact form in code page 932 has no DOS name: converted, it
  // would be another folder's name ("dirÖ" is not "dirO") or none. The deepest such folder
  // on the way becomes the root of a drive of its own, which the host layer alone maps to
  // the folder, spelled as the host spells it; the folders below it keep their names, so
  // the current directory reads as the user knows it, and ".." reaches up to that root,
  // where it stays, as at any drive's root. This works on every volume and under every host
  // alike, which short names (8.3) would not: they may be switched off on a volume, some
  // file systems have none, and wine makes up its own.
  int root_end = 0;
  for (int at = start + 2; at < length;) {
    const int name_start = ++at;  // after the "\"
    while (at < length && host[at] != L'\\') ++at;
    if (!HasExactCp932Form(host + name_start, static_cast<std::size_t>(at - name_start))) {
      root_end = at;
    }
  }
  if (root_end == 0) {
    const std::uint8_t drive = UpperByte(static_cast<std::uint8_t>(host[start]));
    const PathText full =
        DosPathBelow(drive, chars_of(Cp932TextFromWide<PathText::kCapacity>(
                                host + start + 2, static_cast<std::size_t>(length - start - 2))));
    if (IsValidFullPath(full.view())) {
      mapping.current.drive = drive;
      mapping.current.path = RestOf(full, 3);
      return mapping;
    }
    root_end = length;  // too deep for a DOS path: the folder itself is the root
  }
  if (unused == 0) {
    mapping.current.drive = absent;
    mapping.current.path = RestOf(InvalidPath(absent), 3);
    return mapping;
  }
  PathText full =
      DosPathBelow(unused, chars_of(Cp932TextFromWide<PathText::kCapacity>(
                               host + root_end, static_cast<std::size_t>(length - root_end))));
  if (!IsValidFullPath(full.view())) {
    root_end = length;
    full = DosPathBelow(unused, "");
  }
  mapping.current.drive = unused;
  mapping.current.path = RestOf(full, 3);
  mapping.own_drive = unused;
  mapping.root_start = start;
  mapping.root_end = root_end;
  return mapping;
}

const DosDirectory& Win32DriveMap::Current() {
  const DWORD length = GetCurrentDirectoryW(kMaxWide, read_.chars);
  read_.length = length < static_cast<DWORD>(kMaxWide) ? static_cast<int>(length) : 0;
  read_.chars[read_.length] = L'\0';
  const bool same =
      mapped_ && read_.length == host_.length &&
      std::wmemcmp(read_.chars, host_.chars, static_cast<std::size_t>(read_.length)) == 0;
  if (!same) {
    std::wmemcpy(host_.chars, read_.chars, static_cast<std::size_t>(read_.length) + 1);
    host_.length = read_.length;
    mapping_ = MapCurrentDirectory(host_.chars, host_.length, unused_letter());
    mapped_ = true;
  }
  return mapping_.current;
}

std::wstring_view Win32DriveMap::RootOf(std::uint8_t drive) const {
  if (drive < 'A' || drive >= 'A' + kDriveCount) return {};
  if (drive == mapping_.own_drive) {
    return std::wstring_view(host_.chars + mapping_.root_start,
                             static_cast<std::size_t>(mapping_.root_end - mapping_.root_start));
  }
  const int number = DriveNumber(drive);
  if ((GetLogicalDrives() & (DWORD{1} << (number - 1))) == 0) return {};
  return std::wstring_view(kLetterRoots + 2 * (number - 1), 2);
}

}  // namespace torvex
