// Windows only: the drives a run sees and the current drive and directory. The drive letters
// and the current drive and directory are Windows' own, except where the current folder has
// no DOS path: a folder whose name holds a character without an exact form in code page 932
// (José, 한국어), or one too deep for a DOS path, is the root of a drive of its own, so that
// the names a run gives relatively still lead there. Where a DOS name lies below a drive's
// root is names.h's.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host.h"
#include "platform/win32/text.h"

namespace torvex {

/// What the long form of a host path ("\\?\C:\...") begins with.
inline constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
inline constexpr int kLongPrefixLength = 4;

/// How the program sees a host current directory.
struct CurrentMapping {
  DosDirectory current;
  /// The letter of the drive of its own that the current directory lies on; 0 for none.
  std::uint8_t own_drive = 0;
  /// That drive's root: units root_start to root_end (not included) of the host's path.
  int root_start = 0;
  int root_end = 0;
};

/// The current drive and directory for the host's current directory (`length` units of
/// `host`; a drive path, in the long form too). A folder with a DOS path is Windows' own
/// drive and path, upper-cased as ExpandPath does. A folder without one is on a drive of its
/// own, letter `unused`: its root is the deepest folder on the way whose name has no exact
/// form in code page 932 (or, for a path too deep for a DOS path, the folder itself), and
/// the current directory is the path below that root. A share's folder (\\server\share) has
/// no drive, nor has any folder when `unused` is 0: the current drive is then `unused` (or
/// Z:) with a directory that no name can hold, so that a relative name names no file.
CurrentMapping MapCurrentDirectory(const wchar_t* host, int length, std::uint8_t unused);

class Win32DriveMap {
 public:
  /// The current drive and directory (MapCurrentDirectory), from the host's current
  /// directory, which is read on every call. A drive of its own is the lowest letter from C:
  /// that Windows does not use (A: and B: last), and keeps its letter while the host's
  /// current directory stays, even when Windows takes that letter meanwhile.
  const DosDirectory& Current();

  /// The host path of the root of drive letter `drive` (a capital), without a closing "\":
  /// "C:" for a drive of Windows, the folder as the host spells it for the drive of its own
  /// that the last Current() mapped; empty for a letter outside A: to Z: and a drive that
  /// Windows does not have. Valid until the next Current().
  std::wstring_view RootOf(std::uint8_t drive) const;

 private:
  WideText host_;        // the host's current directory when it was last mapped
  WideText read_;        // the host's current directory as read now
  bool mapped_ = false;  // host_ holds a directory that has been mapped
  CurrentMapping mapping_;
};

}  // namespace torvex
