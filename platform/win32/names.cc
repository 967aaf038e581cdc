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

Failure ResolveHostName(Win32DriveMap& drives, ByteView name, WideText* wide) {
  const PathText full = ExpandPath(name, drives.Current());
  const ByteView path = full.view();
  if (!IsValidFullPath(path) || std::memchr(path.data(), 0, path.size()) != nullptr) {
    return kPathNotFound;
  }
  // A drive that does not exist names no file (a host may answer "file not found" for it).
  const std::wstring_view root = drives.RootOf(path[0]);
  if (root.empty()) return kPathNotFound;
  return HostNameOf(root.data(), static_cast<int>(root.size()), path.subspan(2), wide)
             ? kOk
             : kPathNotFound;
}

bool DriveRootName(Win32DriveMap& drives, int drive, WideText* root) {
  if (drive < 1 || drive > kDriveCount) return false;
  drives.Current();
  const std::wstring_view host = drives.RootOf(DriveLetter(drive));
  if (host.empty()) return false;
  return HostNameOf(host.data(), static_cast<int>(host.size()), Text::AsBytes("\\"), root);
}

}  // namespace torvex
