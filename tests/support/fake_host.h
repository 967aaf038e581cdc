// An in-memory host for tests: a DOS file system with free space, failing renames and
// deletes, a full disk and faults injected by count; a console that records what it shows;
// a process whose end throws ProcessEnded, which the test catches.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/console_cursor.h"
#include "platform/host.h"
#include "tests/support/bytes.h"

namespace torvex::testing {

/// Thrown by FakeProcess::Exit; only tests ever see it.
struct ProcessEnded {
  int code;
};

/// The DOS file system in memory. It answers as the hosts do, failures included
/// (file_system_contract_test.cc runs the same cases on it and on them): kMaxOpenFiles files
/// open at once, a drive's root is a directory, and a rename looks at the old name, then the
/// drives, then the new name.
class FakeFileSystem final : public FileSystem {
 public:
  FakeFileSystem();

  OpenResult Open(ByteView name, OpenMode mode) override;
  Failure ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) override;
  Failure FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                        ByteView* bytes) override;
  Failure Write(FileHandle file, ByteView bytes) override;
  Failure WriteRoom(FileHandle file, std::size_t handed_on, std::span<std::uint8_t>* room,
                    const std::size_t* committed) override;
  Failure Size(FileHandle file, std::int64_t* size) override;
  Failure Seek(FileHandle file, std::int64_t offset) override;
  Failure Truncate(FileHandle file, std::int64_t size) override;
  Failure Close(FileHandle file) override;
  void FlushHandedOn() override;

  DosDirectory CurrentDirectory() const override { return current; }
  EntryKind Kind(ByteView name) override;
  Failure Rename(ByteView old_name, ByteView new_name) override;
  Failure Delete(ByteView name) override;
  Failure SizeOf(ByteView name, std::int64_t* size) override;
  FileIdentity IdentityOf(ByteView name) override;
  FileIdentity Identity(FileHandle file) override;
  void LockFile(ByteView name) override { locked = Full(Str(name)); }
  void UnlockFile() override { locked.clear(); }
  std::int64_t DriveFreeBytes(int drive) override;

  /// Files by full DOS path ("C:\HP.LOG"); a test sets and reads them directly.
  std::string& File(const std::string& dos_path) { return files[Full(dos_path)]; }
  bool Exists(const std::string& dos_path) const;
  std::string Full(const std::string& dos_path) const;

  DosDirectory current;
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::set<std::string> read_only;
  /// Drive letters that exist; others are invalid (free space -1, opens fail with 3). The
  /// root of each is a directory.
  std::string drives = "ABCDEFGH";
  std::map<char, std::int64_t> free_bytes;  // unset: 1 GiB
  /// How many bytes one ReadAhead gives at the most, as one small host read or a pipe gives
  /// them: small by default, so that lines cross the views. FillReadAhead gives what it was
  /// asked for (kMaxReadAhead at the most) when the file holds that many, and read_window
  /// when that is more.
  std::size_t read_window = 61;
  /// How large a room WriteRoom gives; never less than kMinRoom.
  std::size_t write_room = kMinRoom;
  /// Bytes that still fit on the disk; a write beyond takes what fits and fails with 101.
  std::int64_t space_left = INT64_MAX;
  Failure rename_failure = kOk;  // set: every rename fails with it
  /// Set: runs once just before the next rename, as another process would act meanwhile.
  std::function<void(FakeFileSystem&)> before_rename;
  /// Set: runs just before every Open of a named file, with its full path, as another
  /// process would act meanwhile.
  std::function<void(FakeFileSystem&, const std::string& full)> before_open;
  /// Another program's hand on the files: `between_names` runs once, just before name
  /// operation number `between_names_at` (from 1) of Open, Kind, Rename, Delete, SizeOf,
  /// IdentityOf and DriveFreeBytes; `name_calls` counts those operations.
  std::function<void(FakeFileSystem&)> between_names;
  int between_names_at = 0;
  int name_calls = 0;
  Failure delete_failure = kOk;
  /// The file that LockFile holds, empty when none.
  std::string locked;
  /// Fault injection: call number `fail_at` (from 1) of Open/Read/Write/Size/Seek/Truncate/
  /// Close/SizeOf fails with `fault`, and with `fail_from_then_on` every call after it too.
  int fail_at = 0;
  bool fail_from_then_on = false;
  Failure fault = kDriveNotReady;
  int calls = 0;
  /// Standard input for the empty name; standard output written under the empty name.
  std::string standard_input;
  std::string standard_output;
  /// What happened, one line each: "create C:\HP.MES", "rename C:\HP.LOG C:\HP.BAK", ...
  std::vector<std::string> log;

 private:
  struct Handle {
    std::string path;  // empty for the standard input or output
    bool open = false;
    bool writing = false;
    std::int64_t position = 0;
    std::vector<std::uint8_t> room;          // what WriteRoom gives; handed on through Write
    const std::size_t* committed = nullptr;  // the room's bytes handed on without a call
  };
  bool Fault();
  /// Writes the bytes at the handle's position, as far as the disk takes them (101 when it
  /// takes fewer); no fault is injected here.
  Failure Store(Handle& handle, ByteView bytes);
  /// The failure of a name that cannot be a file (an invalid drive or name, a missing
  /// directory on the way), else 0.
  Failure NameFailure(const std::string& full) const;
  void CountNameCall();
  /// Whether a full path that names a place is a directory: one of `directories`, or a
  /// drive's root.
  bool IsDirectory(const std::string& full) const;
  /// Files keep their identity through renames; a new file gets a new one.
  FileIdentity IdentityOfFull(const std::string& full);
  std::map<std::string, std::uint64_t> identities_;
  std::uint64_t next_identity_ = 0;
  std::string* Content(Handle& handle);
  std::vector<Handle> handles_;
};

/// Its cursor moves as a host console's does (platform/console_cursor.h): long lines wrap at
/// the window's width, a double-byte character split across two writes is two columns, and
/// the cursor is held at the last row.
class FakeConsole final : public Console {
 public:
  Failure Write(ByteView text) override;
  Failure EndLine() override;
  void ClearScreen() override;
  void PlaceCursor(int column, int row) override;
  int CursorRow() override { return cursor_.row(); }
  void HideCursor() override;
  void ShowCursor() override;
  Failure UseStandardIo() override;
  Failure Finish() override;
  void FinishPromptly() override;

  /// The bytes as a non-terminal shows them: text and CR LF only.
  std::string transcript;
  /// Cursor operations and the switch to standard I/O, in order with the text, as
  /// "[clear]", "[at 1,5]", "[hide]", "[show]", "[stdio]", "[finish]".
  std::string events;
  /// The window, 80 x 25 unless set.
  void SetWindow(int columns, int rows) { cursor_.SetWindow(columns, rows); }
  bool cursor_hidden = false;
  Failure write_failure = kOk;   // set: every text write fails with it
  Failure finish_failure = kOk;  // set: the last hand-on at Finish fails with it
  /// Fault injection: call number `fail_at` (from 1) of Write/EndLine fails with `fault`,
  /// and with `fail_from_then_on` every call after it too.
  int fail_at = 0;
  bool fail_from_then_on = false;
  Failure fault = kWriteFault;
  int calls = 0;

 private:
  bool Fault();
  /// A lead byte that ended a write goes out alone, one column wide.
  void PutHeldLead();
  ConsoleCursor cursor_;
  int held_lead_ = -1;  // a lead byte that ended the last write, or -1
};

class FakeProcess final : public Process {
 public:
  int ParameterCount() override { return static_cast<int>(parameters.size()); }
  Parameter ParameterText(int index) override;
  PathText EnvironmentValue(ByteView name) override;
  Date TodayDate() override { return today; }
  Failure WriteStandardOutput(ByteView bytes) override;
  [[noreturn]] void Exit(int code) override;

  std::vector<std::string> parameters;
  std::map<std::string, std::string> environment;
  Date today{1994, 6, 5};
  std::string standard_output;
};

/// The three fakes together, with a Host over them.
struct FakeHost {
  FakeFileSystem files;
  FakeConsole console;
  FakeProcess process;
  Host host{files, console, process};
};

/// Runs `body`; returns the exit code when it ended the process, -1 when it returned.
template <typename Body>
int ExitCodeOf(Body&& body) {
  try {
    body();
  } catch (const ProcessEnded& ended) {
    return ended.code;
  }
  return -1;
}

}  // namespace torvex::testing
