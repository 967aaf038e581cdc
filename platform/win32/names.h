// Windows only: where a DOS path lies on Windows. The drive letters and the current drive and
// directory are Windows' own, and a DOS path is a Windows path converted from code page 932,
// except where the current folder has no DOS path: a folder whose name holds a character
// without an exact form in code page 932 (José, 한국어), or one too deep for a DOS path, is
// the root of a drive of its own, so that the names a run gives relatively still lead there.
// The wide names handed to the file services are in the long form ("\\?\C:\...") when they
// are too long for the short one.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/win32/text.h"

namespace torvex {

/// The longest name in the short form, without its closing NUL; from this length on, a name
/// goes to the host in the long form.
inline constexpr int kMaxShortName = 259;

/// The wide name that the file services take for a full DOS path, given as the host path of
/// its drive's root (`root_length` units: "C:", or the folder at the root of a drive of its
/// own, as the host spells it) and the rest of the path (`below`: "\" and the names under
/// the root, as ExpandPath gives them). Up to kMaxShortName units it is the short form, in
/// which Windows reads DOS device names (NUL, CON, ...) and drops blanks and dots at the end
/// of a name; longer, the long form, in which the names below the root lose their closing
/// blanks and dots as the short form would drop them, and a device name, which the long
/// form would make a file of, names no file. False when the path names no file: bytes that
/// are not code page 932, a name that is left empty or is a device's in the long form, or
/// a name longer than the long form takes.
bool HostNameOf(const wchar_t* root, int root_length, ByteView below, WideText* wide);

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

/// The drives a run sees on Windows and the names they give.
class Win32Names {
 public:
  /// The current drive and directory (MapCurrentDirectory), from the host's current
  /// directory, which is read on every call. A drive of its own is the lowest letter from C:
  /// that Windows does not use (A: and B: last), and keeps its letter while the host's
  /// current directory stays, even when Windows takes that letter meanwhile.
  const DosDirectory& Current();

  /// The wide host name of DOS name `name` expanded against the current directory: 0, or 3
  /// when it can name no file (longer than a path can be, a byte a FAT name cannot hold, a
  /// NUL, bytes that are not code page 932, a drive that does not exist, or HostNameOf's
  /// refusals).
  int HostName(ByteView name, WideText* wide);

  /// The host directory at the root of drive number `drive` (1 for A:), "\"-ended, as
  /// GetDiskFreeSpaceExW takes it; false for a letter outside A: to Z:.
  bool RootOf(int drive, WideText* root);

 private:
  const wchar_t* own_root() const { return host_.chars + mapping_.root_start; }
  int own_root_length() const { return mapping_.root_end - mapping_.root_start; }

  WideText host_;        // the host's current directory when it was last mapped
  WideText read_;        // the host's current directory as read now
  bool mapped_ = false;  // host_ holds a directory that has been mapped
  CurrentMapping mapping_;
};

}  // namespace torvex
