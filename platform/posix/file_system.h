// POSIX only: DOS files on the host through the drive map. The open files and their batches
// are in file_batches.h, over the raw descriptor calls in file_system.cc; names
// (resolution, kinds, renames, deletes, free space) in names.cc.
#pragma once

#include <cstdint>

#include "platform/file_batches.h"
#include "platform/host.h"
#include "platform/posix/drive_map.h"

namespace torvex {

/// Opens DOS names on the host where names.h resolves them. Disk files gather the
/// blocks handed to them into large host writes and read the host in large chunks; devices
/// take every write at once.
class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(PosixDriveMap drives);
  /// Hands on what is gathered and closes the files still open.
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  OpenResult Open(ByteView name, OpenMode mode) override;
  int ReadAhead(FileHandle file, std::size_t consumed, ByteView* bytes) override;
  int FillReadAhead(FileHandle file, std::size_t consumed, std::size_t wanted,
                    ByteView* bytes) override;
  int Write(FileHandle file, ByteView bytes) override;
  int WriteRoom(FileHandle file, std::size_t handed_on, std::span<std::uint8_t>* room) override;
  int Size(FileHandle file, std::int64_t* size) override;
  int Seek(FileHandle file, std::int64_t offset) override;
  int Truncate(FileHandle file, std::int64_t size) override;
  int Close(FileHandle file) override;
  void FlushHandedOn() override;

  DosDirectory CurrentDirectory() const override;
  EntryKind Kind(ByteView name) override;
  int Rename(ByteView old_name, ByteView new_name) override;
  int Delete(ByteView name) override;
  int SizeOf(ByteView name, std::int64_t* size) override;
  FileIdentity IdentityOf(ByteView name) override;
  FileIdentity Identity(FileHandle file) override;
  void LockFile(ByteView name) override;
  void UnlockFile() override;
  std::int64_t DriveFreeBytes(int drive) override;

  const PosixDriveMap& drives() const { return drives_; }

 private:
  PosixDriveMap drives_;
  FileBatches files_;  // the open files and their batches, over the raw descriptor calls
  int lock_fd_ = -1;   // the descriptor that holds LockFile's lock, or -1
};

}  // namespace torvex
