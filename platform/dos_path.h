// DOS path rules, OS-independent: expansion to a full path, splitting, the file search along
// a directory list. A lead byte (text/byte_rules.h) takes the next byte with it, so a 5Ch that
// is the second byte of a double-byte character never separates.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// Whether the last byte of `path` is one of the separators "\" (and ":" when `colon_too`)
/// and not the second byte of a double-byte character.
bool EndsInSeparator(ByteView path, bool colon_too);

/// The column (from 1) where the last path component begins: after the last "\", "/" or ":"
/// that is not a second byte; 1 when there is none.
int LastComponentStart(ByteView path);

/// The full path: drive letter, ":", "\", directories, name. Relative parts are resolved
/// against `current` (another drive's current directory is its root), "." and ".." resolved
/// (".." at the root stays there), "\" and "/" both separate, empty components and the
/// blanks at the end of a component dropped, single-byte "a" to "z" upper-cased. Nothing is
/// cut: a path longer than kMaxPath bytes, or a full form that would be, gives InvalidPath,
/// on which every operation fails with 3 (path not found).
PathText ExpandPath(ByteView path, const DosDirectory& current);

/// The path that names no file: the drive, ":\" and "?", which no name can hold.
PathText InvalidPath(std::uint8_t drive);

/// Whether a full path can name a file: no byte of it outside its double-byte characters is
/// one that a FAT name cannot hold ("*", "?", "<", ">", "|", '"', or a ":" other than the
/// drive's). Every operation on a name that fails this fails with 3.
bool IsValidFullPath(ByteView full);

/// A full path cut into its directory (up to and including the last "\" or ":", whole), its
/// name (up to the first "." after the directory; its first 8 bytes) and its extension ("."
/// included; its first 4 bytes).
struct SplitParts {
  PathText directory;
  BoundedText<kMaxFileName> name;
  BoundedText<kMaxExtension> extension;
};
SplitParts SplitPath(ByteView full_path);

/// The first place where `name` is an existing file (not a directory): the name itself when
/// it is in the current directory, else each directory of the ";"-separated list joined to
/// the name ("\" between unless the directory ends in ":" or "\"); empty when none.
PathText SearchFile(FileSystem& files, ByteView name, ByteView directories);

}  // namespace torvex
