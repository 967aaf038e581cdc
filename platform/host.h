// The services the program calls on its host: DOS-style files and paths, the console, and the
// process. This header is OS-independent: only the hosts' own folders (platform/posix, unix,
// wasi, win32) include OS headers, and the build links the one host it is for. Tests run the
// program against fakes of these interfaces (tests/support/fake_host.h).
#pragma once

#include <cstdint>

#include "text/bounded_text.h"

namespace torvex {

/// Failure numbers of the host's operations; 0 (kOk) is success. Every operation that can
/// fail returns one, and the compiler flags a call that ignores it: a caller that has no use
/// for it says so with static_cast<void>. A failure number the host did not name (one that a
/// test plans) is a Failure too: static_cast<Failure>(number).
enum [[nodiscard]] Failure : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kNotSameDevice = 17,
  kWriteFault = 29,  // a host write failure with no counterpart of its own
  kReadFault = 100,  // a host read failure with no counterpart of its own
  kDiskFull = 101,
  kFileNotBound = 102,
  kFileNotOpen = 103,
  kNotOpenForReading = 104,
  kNotOpenForWriting = 105,
  kWriteProtected = 150,
  kDriveNotReady = 152,
};

/// The longest path a run hands to its host, in bytes: a POSIX host takes PATH_MAX (4096)
/// bytes with the closing NUL; on Windows that is at least 2047 characters, in the long form
/// past 260. A path is never cut, since a cut path names another file: every text that
/// holds a path keeps it whole up to this length, and a full path that would be longer
/// names no file (ExpandPath).
inline constexpr int kMaxPath = 4095;
/// A path: one byte more than the longest path, so that a text cut at its capacity is still
/// longer than any path, and names no file instead of a shorter neighbour's.
using PathText = BoundedText<kMaxPath + 1>;
/// A command-line parameter: an option's "-" and letter in front of a path text.
using Parameter = BoundedText<kMaxPath + 3>;

/// The name and extension parts that SplitPath gives.
inline constexpr int kMaxFileName = 8;
inline constexpr int kMaxExtension = 4;

/// The current drive and its current directory ("\" or "\LOGS\JUNE", no closing "\"), as
/// long as a path can be. Every other drive's current directory is its root.
struct DosDirectory {
  std::uint8_t drive = 'C';
  PathText path = "\\";
};

using FileHandle = int;
inline constexpr FileHandle kNoHandle = -1;

enum class OpenMode {
  kRead,    // an existing file, for reading, at its start
  kCreate,  // created or emptied, for writing
  kUpdate,  // an existing file, for reading and writing, at its start
};

struct OpenResult {
  Failure failure = kOk;
  FileHandle handle = kNoHandle;
  bool device = false;  // a terminal, pipe or other non-disk file: writes go out at once
};

enum class EntryKind { kMissing, kFile, kDirectory };

/// The most bytes that FileSystem::FillReadAhead gathers ahead of the reader.
inline constexpr std::size_t kMaxReadAhead = 64 * 1024;

/// The least room that FileSystem::WriteRoom gives: a block of a text file always fits.
inline constexpr std::size_t kMinRoom = 256;

/// Which file a name or a handle leads to, whatever the names' spelling or links: two
/// identities that are both known and equal are one file.
struct FileIdentity {
  bool known = false;  // false: no file there (or none the host can tell)
  std::uint64_t device = 0;
  std::uint64_t file = 0;

  bool SameFileAs(const FileIdentity& other) const {
    return known && other.known && device == other.device && file == other.file;
  }
};

/// The DOS file services. Names are DOS paths (bytes, Shift-JIS allowed), expanded against
/// the current directory; the host's file names are bytes too and are never converted.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Opens a file; the empty name is the standard input (kRead) or output (kCreate).
  /// A directory fails with 5, a missing file with 2, a missing directory or drive with 3.
  virtual OpenResult Open(ByteView name, OpenMode mode) = 0;
  /// Reading without copying: takes the first `consumed` bytes of what the last call gave as
  /// read, then gives in *bytes the bytes from the file position on that the host has read
  /// ahead, reading more when none are left; empty at the end of the file. The view lies in
  /// the file system's own buffer and stays valid until the next call on the file.
  virtual Failure ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) = 0;
  /// ReadAhead that reads on, one host read after another, until at least `wanted` bytes
  /// (kMaxReadAhead at the most) are read ahead or the file ends, so that the start of a file
  /// can be looked at without consuming it, a pipe's included; what *bytes gives is as
  /// ReadAhead gives it. The bytes read before a read failed stay read ahead.
  virtual Failure FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                                ByteView* bytes) = 0;
  /// Hands bytes on; 101 when a disk file took fewer of them than were handed over.
  virtual Failure Write(FileHandle file, ByteView bytes) = 0;
  /// Writing without copying: hands on the first `handed_on` bytes of the room that the last
  /// call gave (the rest of it is given up), then gives in *room at least kMinRoom bytes of
  /// the file system's own buffer to collect the next bytes in, valid until the next call on
  /// the file. A disk file gathers what is handed on into large host writes, a device takes
  /// it at once; 101 when a disk file took fewer bytes than were handed to it. `committed`,
  /// when not null, is the caller's count of the bytes at the start of the new room that it
  /// has handed on since, without a call: until the next call on the file, every end of the
  /// process (FlushHandedOn) takes that many bytes of a disk file's room as handed on.
  virtual Failure WriteRoom(FileHandle file, std::size_t handed_on, std::span<std::uint8_t>* room,
                            const std::size_t* committed) = 0;
  /// The file's size in bytes, what has been handed on included.
  virtual Failure Size(FileHandle file, std::int64_t* size) = 0;
  /// Moves the file position; what has been handed on is written first.
  virtual Failure Seek(FileHandle file, std::int64_t offset) = 0;
  /// Cuts the file to `size` bytes.
  virtual Failure Truncate(FileHandle file, std::int64_t size) = 0;
  /// Hands on what is gathered and closes; the standard input and output stay open.
  virtual Failure Close(FileHandle file) = 0;
  /// Every end of the process calls this: what was handed on reaches the files.
  virtual void FlushHandedOn() = 0;

  /// The current drive and directory, against which relative names are expanded.
  virtual DosDirectory CurrentDirectory() const = 0;
  /// Whether the name leads to a file, a directory or nothing.
  virtual EntryKind Kind(ByteView name) = 0;
  /// Renames a file; fails (5) when the new name exists, case-insensitively too.
  virtual Failure Rename(ByteView old_name, ByteView new_name) = 0;
  /// Deletes a file: 2 when it is missing, 5 when it cannot be deleted.
  virtual Failure Delete(ByteView name) = 0;
  /// The size of the file `name` without opening it: a regular file's bytes, 0 for anything
  /// else (a named pipe, a device); fails as opening it for reading would (2, 3, and 5 for a
  /// directory), so asking never blocks and never reads.
  virtual Failure SizeOf(ByteView name, std::int64_t* size) = 0;
  /// The file that `name` leads to; unknown when there is none.
  virtual FileIdentity IdentityOf(ByteView name) = 0;
  /// The file that an open handle reads or writes; unknown for the standard input and output.
  virtual FileIdentity Identity(FileHandle file) = 0;
  /// Waits until no other process holds the lock of the file `name`, then holds it until
  /// UnlockFile or the end of the process (an advisory lock, between runs of the program);
  /// nothing when the file cannot be opened. One lock at a time.
  virtual void LockFile(ByteView name) = 0;
  virtual void UnlockFile() = 0;
  /// Free bytes of drive number `drive` (1 for A:); -1 when the drive is not valid.
  virtual std::int64_t DriveFreeBytes(int drive) = 0;
};

/// The console. Text is Shift-JIS; the console converts it for display as the host wants.
/// Every operation that writes text or a line end returns a failure number.
class Console {
 public:
  virtual ~Console() = default;

  /// Writes text at the cursor.
  virtual Failure Write(ByteView text) = 0;
  /// CR LF: the cursor goes to column 1 of the next row.
  virtual Failure EndLine() = 0;
  /// Write, then EndLine unless the write failed: a whole line in one call.
  virtual Failure WriteLine(ByteView text) {
    if (const Failure failure = Write(text); failure != kOk) return failure;
    return EndLine();
  }
  /// Blank window, cursor at column 1 of row 1.
  virtual void ClearScreen() = 0;
  /// Moves the cursor; nothing happens when the place lies outside the window.
  virtual void PlaceCursor(int column, int row) = 0;
  /// The cursor's row, from 1 at the top of the window.
  virtual int CursorRow() = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  /// From now on the console output is the standard output; returns a failure number.
  virtual Failure UseStandardIo() = 0;
  /// Every end of the process calls this: collected output handed on, the cursor shown;
  /// the failure number of a hand-on that the console refused. Safe to call more than once.
  virtual Failure Finish() = 0;
  /// Finish for the end after a break: a console that takes nothing is given up after about
  /// a second, so a stalled pipe or terminal never keeps the process from ending.
  virtual void FinishPromptly() = 0;
};

struct Date {
  std::uint16_t year = 0;  // all four digits
  std::uint16_t month = 0;
  std::uint16_t day = 0;
};

/// The DOS process services.
class Process {
 public:
  virtual ~Process() = default;

  /// Parameters are the host's arguments after the program name, one each, without the
  /// bytes of 20h and below at either end; an argument left empty is none. Each holds a path
  /// whole (a longer one is cut past the longest path, so it names no file).
  virtual int ParameterCount() = 0;
  /// Parameter `index` (from 1); empty beyond the count.
  virtual Parameter ParameterText(int index) = 0;
  /// The environment variable's value, empty when not set; "PATH" is the host's PATH as
  /// DOS directories joined with ";" (as many whole directories as a path text holds).
  virtual PathText EnvironmentValue(ByteView name) = 0;
  /// The local date; with SOURCE_DATE_EPOCH set to decimal digits alone, the UTC date of
  /// that epoch.
  virtual Date TodayDate() = 0;
  /// Writes bytes to the process's standard output (the run-time error report, the version):
  /// 0, or the failure number of the write that failed.
  virtual Failure WriteStandardOutput(ByteView bytes) = 0;
  /// Ends the process; the caller has already finished the console and the files.
  [[noreturn]] virtual void Exit(int code) = 0;
};

/// The three services a run works against.
struct Host {
  FileSystem& files;
  Console& console;
  Process& process;
};

/// The host of this process, set up once at its start from the command line: on POSIX the
/// drive map from TORVEX_DRIVES and the current directory, the direct console in the
/// encoding the environment asks for, the signal handlers and the break. The services live
/// until the process ends.
Host& StartHost(int argc, char** argv);

/// Ends the process with `code`: every block handed on reaches its file, then the console
/// hands on what it collected and shows its cursor, then `report` (if any) goes to the
/// standard output. A console that fails here is not looked at (the run's own end does).
[[noreturn]] void EndProcess(Host& host, int code, ByteView report = {});

/// The exit code after a break by the user.
inline constexpr int kBreakExitCode = 255;

}  // namespace torvex
