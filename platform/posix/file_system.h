// POSIX only: DOS files on the host through the drive map (drive_map.h), at the host names
// that names.h resolves. The open files and their batches are shared with every host
// (platform/batched_file_system.h); this file system gives them its raw descriptor calls and
// its operations on names: kinds, renames, deletes, sizes, identities, locks, free space.
#pragma once

#include <cstdint>

#include "platform/batched_file_system.h"
#include "platform/host.h"
#include "platform/posix/drive_map.h"

namespace torvex {

/// The raw calls on this host's descriptors that a PosixFileSystem makes by default.
const HostFileCalls& PosixFileCalls();

/// Disk files gather the blocks handed to them into large host writes and read the host in
/// large chunks; devices take every write at once.
class PosixFileSystem final : public BatchedFileSystem {
 public:
  explicit PosixFileSystem(PosixDriveMap drives);
  /// The same with the raw calls on open files made through `calls`, which outlive the file
  /// system: tests wrap PosixFileCalls() to make chosen calls fail.
  PosixFileSystem(PosixDriveMap drives, const HostFileCalls& calls);
  /// Hands on what is gathered and closes the files still open, then lets the lock go.
  ~PosixFileSystem() override;

  DosDirectory CurrentDirectory() const override;
  EntryKind Kind(ByteView name) override;
  Failure Rename(ByteView old_name, ByteView new_name) override;
  Failure Delete(ByteView name) override;
  Failure SizeOf(ByteView name, std::int64_t* size) override;
  FileIdentity IdentityOf(ByteView name) override;
  void LockFile(ByteView name) override;
  void UnlockFile() override;
  std::int64_t DriveFreeBytes(int drive) override;

  const PosixDriveMap& drives() const { return drives_; }

 private:
  Failure OpenNamed(ByteView name, OpenMode mode, HostFile* file) override;
  HostFile StandardFile(bool input) override;
  bool IsDevice(HostFile file) override;
  std::int64_t PositionOf(HostFile file) override;
  FileIdentity IdentityOfFile(HostFile file) override;

  PosixDriveMap drives_;
  int lock_fd_ = -1;  // the descriptor that holds LockFile's lock, or -1
};

}  // namespace torvex
