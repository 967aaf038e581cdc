#include "platform/win32/names.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/drive_map.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

constexpr UINT kCodePage932 = 932;
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr int kLongPrefixLength = 4;

bool is_letter(wchar_t unit) {
  return (unit >= L'a' && unit <= L'z') || (unit >= L'A' && unit <= L'Z');
}

wchar_t upper(wchar_t unit) {
  return unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
}

// Whether the units name a DOS device, with or without an extension: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, in either case.
bool is_device_name(const wchar_t* name, int length) {
  int base = 0;
  while (base < length && name[base] != L'.') ++base;
  while (base > 0 && name[base - 1] == L' ') --base;
  const auto is = [&](const wchar_t* device) {
    const int size = static_cast<int>(std::wcslen(device));
    if (size != base) return false;
    for (int i = 0; i < size; ++i) {
      if (upper(name[i]) != device[i]) return false;
    }
    return true;
  };
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (is(device)) return true;
  }
  if (base == 4 && name[3] >= L'1' && name[3] <= L'9') {
    const wchar_t head[] = {upper(name[0]), upper(name[1]), upper(name[2]), L'\0'};
    return std::wcscmp(head, L"COM") == 0 || std::wcscmp(head, L"LPT") == 0;
  }
  return false;
}

// Rewrites the short form at wide->chars (its root's `root_length` units, then "\" and the
// names below) into the long form, in place: "\\?\" before it, and each name below the root
// without its closing blanks and dots. False when a name is left empty or is a device's, or
// the long form is too long.
bool to_long_form(int root_length, WideText* wide) {
  if (wide->length + kLongPrefixLength >= kMaxWide) return false;
  wchar_t* chars = wide->chars;
  std::memmove(chars + kLongPrefixLength, chars,
               static_cast<std::size_t>(wide->length + 1) * sizeof(wchar_t));
  std::memcpy(chars, kLongPrefix, kLongPrefixLength * sizeof(wchar_t));
  const int end = wide->length + kLongPrefixLength;
  int from = kLongPrefixLength + root_length;
  int to = from;
  // Each "\" and the name after it; a "\" that ends the path (the root itself) stays.
  while (from < end) {
    chars[to++] = chars[from++];  // the "\"
    const int start = to;
    while (from < end && chars[from] != L'\\') chars[to++] = chars[from++];
    while (to > start && (chars[to - 1] == L' ' || chars[to - 1] == L'.')) --to;
    const int length = to - start;
    if (length == 0 ? from < end : is_device_name(chars + start, length)) return false;
  }
  chars[to] = L'\0';
  wide->length = to;
  return true;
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

bool HostNameOf(const wchar_t* root, int root_length, ByteView below, WideText* wide) {
  if (root_length >= kMaxWide - 1) return false;
  std::memmove(wide->chars, root, static_cast<std::size_t>(root_length) * sizeof(wchar_t));
  int length = root_length;
  if (!below.empty()) {
    const int room = kMaxWide - 1 - root_length;
    const int units = MultiByteToWideChar(
        kCodePage932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(below.data()),
        static_cast<int>(below.size()), wide->chars + length, room);
    if (units <= 0) return false;
    length += units;
  }
  wide->chars[length] = L'\0';
  wide->length = length;
  return length <= kMaxShortName || to_long_form(root_length, wide);
}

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

const DosDirectory& Win32Names::Current() {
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

int Win32Names::HostName(ByteView name, WideText* wide) {
  const PathText full = ExpandPath(name, Current());
  const ByteView path = full.view();
  if (!IsValidFullPath(path) || std::memchr(path.data(), 0, path.size()) != nullptr) {
    return kPathNotFound;
  }
  const std::uint8_t drive = path[0];
  const ByteView below = path.subspan(2);
  if (drive == mapping_.own_drive) {
    return HostNameOf(own_root(), own_root_length(), below, wide) ? kOk : kPathNotFound;
  }
  // A drive that does not exist names no file (a host may answer "file not found" for it).
  if ((GetLogicalDrives() & (DWORD{1} << (DriveNumber(drive) - 1))) == 0) return kPathNotFound;
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':'};
  return HostNameOf(root, 2, below, wide) ? kOk : kPathNotFound;
}

bool Win32Names::RootOf(int drive, WideText* root) {
  if (drive < 1 || drive > 26) return false;
  Current();
  if (DriveLetter(drive) == mapping_.own_drive) {
    return HostNameOf(own_root(), own_root_length(), Text::AsBytes("\\"), root);
  }
  const wchar_t letter_root[] = {static_cast<wchar_t>(DriveLetter(drive)), L':', L'\\'};
  return HostNameOf(letter_root, 3, ByteView(), root);
}

}  // namespace torvex
