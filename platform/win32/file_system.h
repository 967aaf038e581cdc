// Windows only: DOS files on Windows' own drives. A DOS path is a Windows path: the drive
// letters and the current drive and directory are Windows' own, and names are converted from
// code page 932 to UTF-16 for the wide-character file services, so Japanese names work
// whatever the system's code page; a current folder without a DOS path is a drive of its own,
// and a name too long for the short form goes in the long one (platform/win32/names.h). Disk
// files gather the blocks handed to them into large host writes and read the host in large
// chunks; devices (the console, pipes, NUL) take every write at once.
#pragma once

#include <cstdint>

#include "platform/file_batches.h"
#include "platform/host.h"
#include "platform/win32/names.h"

namespace torvex {

class Win32FileSystem final : public FileSystem {
 public:
  Win32FileSystem();
  /// Hands on what is gathered and closes the files still open.
  ~Win32FileSystem() override;
  Win32FileSystem(const Win32FileSystem&) = delete;
  Win32FileSystem& operator=(const Win32FileSystem&) = delete;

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

 private:
  FileBatches files_;  // the open files and their batches, over the raw handle calls
  // The drives and the names they give; the current directory is read on every call.
  mutable Win32Names names_;
  void* lock_handle_ = nullptr;  // the HANDLE that holds LockFile's lock, or null
};

}  // namespace torvex
