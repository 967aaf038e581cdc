// Windows only: the wide name that the file services take for a DOS name. A DOS path is a
// Windows path converted from code page 932 below its drive's root (drive_map.h), so Japanese
// names work whatever the system's code page; a name too long for the short form
// ("C:\...") goes to the host in the long one ("\\?\C:\...").
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/win32/drive_map.h"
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

/// The wide host name of DOS name `name` expanded against the current directory: 0, or 3
/// when it can name no file (longer than a path can be, a byte a FAT name cannot hold, a
/// NUL, bytes that are not code page 932, a drive that does not exist, or HostNameOf's
/// refusals).
Failure ResolveHostName(Win32DriveMap& drives, ByteView name, WideText* wide);

/// The host directory at the root of drive number `drive` (1 for A:), "\"-ended, as
/// GetDiskFreeSpaceExW takes it; false for a letter outside A: to Z: and a drive that does
/// not exist.
bool DriveRootName(Win32DriveMap& drives, int drive, WideText* root);

}  // namespace torvex
