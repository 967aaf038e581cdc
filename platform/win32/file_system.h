// Windows only: DOS files on Windows' own drives, and on the drive of its own of a current
// folder without a DOS path (drive_map.h), at the wide names that names.h gives them. The
// open files and their batches are shared with every host (platform/batched_file_system.h);
// this file system gives them its raw handle calls and its operations on names: kinds,
// renames, deletes, sizes, identities, locks, free space.
#pragma once

#include <cstdint>

#include "platform/batched_file_system.h"
#include "platform/host.h"
#include "platform/win32/drive_map.h"

namespace torvex {

/// Disk files gather the blocks handed to them into large host writes and read the host in
/// large chunks; devices (the console, pipes, NUL) take every write at once.
class Win32FileSystem final : public BatchedFileSystem {
 public:
  Win32FileSystem();
  /// Hands on what is gathered and closes the files still open, then lets the lock go.
  ~Win32FileSystem() override;

  DosDirectory CurrentDirectory() const override;
  EntryKind Kind(ByteView name) override;
  Failure Rename(ByteView old_name, ByteView new_name) override;
  Failure Delete(ByteView name) override;
  Failure SizeOf(ByteView name, std::int64_t* size) override;
  FileIdentity IdentityOf(ByteView name) override;
  void LockFile(ByteView name) override;
  void UnlockFile() override;
  std::int64_t DriveFreeBytes(int drive) override;

 private:
  Failure OpenNamed(ByteView name, OpenMode mode, HostFile* file) override;
  HostFile StandardFile(bool input) override;
  bool IsDevice(HostFile file) override;
  std::int64_t PositionOf(HostFile file) override;
  FileIdentity IdentityOfFile(HostFile file) override;

  // The drives; the current directory is read on every call.
  mutable Win32DriveMap drives_;
  void* lock_handle_ = nullptr;  // the HANDLE that holds LockFile's lock, or null
};

}  // namespace torvex
