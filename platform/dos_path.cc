#include "platform/dos_path.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/byte_rules.h"

namespace torvex {
namespace {

constexpr std::uint8_t kBackslash = 0x5C;

bool is_separator(std::uint8_t byte) { return byte == kBackslash || byte == '/'; }

bool is_letter(std::uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Calls visit(index) for every byte that is not the second byte of a double-byte character.
// A lead byte takes the next byte with it whatever that byte is, as a DOS system scans.
template <typename Visit>
void for_each_single(ByteView path, Visit visit) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    visit(i);
    if (IsLeadByte(path[i])) ++i;
  }
}

// A full path under construction: drive, ":", and a stack of components, each stored
// behind a "\". Room for the longest current directory joined to the longest path, so that
// nothing is cut on the way: ".." may bring a long form back under the limit.
class PathBuilder {
 public:
  explicit PathBuilder(std::uint8_t drive) {
    bytes_[0] = drive;
    bytes_[1] = ':';
    used_ = 2;
  }

  // Adds the components of `path` ("\"- or "/"-separated), resolving "." and "..".
  void AddComponents(ByteView path) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < path.size()) {
      if (is_separator(path[i])) {
        AddComponent(path.subspan(start, i - start));
        start = ++i;
      } else {
        i += IsLeadByte(path[i]) ? 2 : 1;
      }
    }
    if (start < path.size()) AddComponent(path.subspan(start));
  }

  // The full path, or the invalid path when it is longer than a path can be.
  PathText Result() const {
    const std::size_t length = used_ + (depth_ == 0 ? 1 : 0);
    if (overflow_ || length > static_cast<std::size_t>(kMaxPath)) return InvalidPath(bytes_[0]);
    PathText full(ByteView(bytes_.data(), used_));
    if (depth_ == 0) full.Append(kBackslash);
    return full;
  }

 private:
  static constexpr std::size_t kRoom = 2 + 2 * (kMaxPath + 2);

  void AddComponent(ByteView name) {
    // A FAT name holds no blanks at its end ("HP.LOG  " is HP.LOG); a blank is never the
    // second byte of a double-byte character.
    while (!name.empty() && name.back() == ' ') name = name.first(name.size() - 1);
    if (name.empty()) return;
    if (name.size() == 1 && name[0] == '.') return;
    if (name.size() == 2 && name[0] == '.' && name[1] == '.') {
      if (depth_ > 0) used_ = starts_[--depth_];  // ".." at the root stays at the root
      return;
    }
    if (used_ + 1 + name.size() > kRoom) {
      overflow_ = true;
      return;
    }
    starts_[depth_++] = static_cast<std::uint16_t>(used_);
    bytes_[used_++] = kBackslash;
    // Single-byte letters are upper-cased; both bytes of a double-byte character stay.
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (IsLeadByte(name[i]) && i + 1 < name.size()) {
        bytes_[used_++] = name[i];
        bytes_[used_++] = name[++i];
      } else {
        bytes_[used_++] = UpperByte(name[i]);
      }
    }
  }

  std::array<std::uint8_t, kRoom> bytes_;
  std::size_t used_ = 0;
  // Where each component's "\" stands; a component takes at least two bytes of kRoom.
  std::array<std::uint16_t, kRoom / 2> starts_;
  std::size_t depth_ = 0;
  bool overflow_ = false;
};

}  // namespace

bool EndsInSeparator(ByteView path, bool colon_too) {
  bool ends = false;
  for_each_single(path, [&](std::size_t i) {
    ends = i + 1 == path.size() && (path[i] == kBackslash || (colon_too && path[i] == ':'));
  });
  return ends;
}

int LastComponentStart(ByteView path) {
  int start = 1;
  for_each_single(path, [&](std::size_t i) {
    if (is_separator(path[i]) || path[i] == ':') start = static_cast<int>(i) + 2;
  });
  return start;
}

PathText ExpandPath(ByteView path, const DosDirectory& current) {
  std::uint8_t drive = current.drive;
  // A text longer than a path was cut on its way here: it names nothing.
  if (path.size() > static_cast<std::size_t>(kMaxPath)) return InvalidPath(drive);
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    drive = UpperByte(path[0]);
    path = path.subspan(2);
  }
  PathBuilder full(drive);
  // A relative path starts from the current directory on the current drive, and from the
  // root on every other drive.
  const bool relative = path.empty() || !is_separator(path[0]);
  if (relative && drive == current.drive) full.AddComponents(current.path.view());
  full.AddComponents(path);
  return full.Result();
}

PathText InvalidPath(std::uint8_t drive) {
  PathText invalid;
  invalid.Append(drive);
  invalid.Append(Text::AsBytes(":\\?"));
  return invalid;
}

bool IsValidFullPath(ByteView full) {
  bool valid = true;
  for_each_single(full, [&](std::size_t i) {
    switch (full[i]) {
      case '*':
      case '?':
      case '<':
      case '>':
      case '|':
      case '"':
        valid = false;
        break;
      case ':':
        if (i != 1) valid = false;
        break;
      default:
        break;
    }
  });
  return valid;
}

SplitParts SplitPath(ByteView full_path) {
  std::size_t name_start = 0;
  for_each_single(full_path, [&](std::size_t i) {
    if (full_path[i] == kBackslash || full_path[i] == ':') name_start = i + 1;
  });
  // The extension starts at the first "." of the name; a "." is never a second byte.
  std::size_t dot = full_path.size();
  for (std::size_t i = name_start; i < full_path.size(); ++i) {
    if (full_path[i] == '.') {
      dot = i;
      break;
    }
  }
  SplitParts parts;
  parts.directory = PathText(full_path.first(name_start));
  parts.name = BoundedText<kMaxFileName>(full_path.subspan(name_start, dot - name_start));
  parts.extension = BoundedText<kMaxExtension>(full_path.subspan(dot));
  return parts;
}

PathText SearchFile(FileSystem& files, ByteView name, ByteView directories) {
  PathText candidate(name);
  if (files.Kind(candidate.view()) == EntryKind::kFile) return candidate;

  std::size_t start = 0;
  while (start < directories.size()) {
    std::size_t end = start;
    while (end < directories.size() && directories[end] != ';') ++end;
    const ByteView directory = directories.subspan(start, end - start);
    start = end + 1;
    // An empty entry would name the current directory again, which has already failed.
    if (directory.empty()) continue;
    candidate = PathText(directory);
    if (!EndsInSeparator(directory, /*colon_too=*/true)) candidate.Append(kBackslash);
    candidate.Append(name);
    if (files.Kind(candidate.view()) == EntryKind::kFile) return candidate;
  }
  return PathText();
}

}  // namespace torvex
