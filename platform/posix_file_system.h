// POSIX only: DOS files on the host through the drive map.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/drive_map.h"
#include "platform/host.h"

namespace torvex {

/// Opens DOS names on the host: the drive letter picks the host directory, and each
/// component is matched against the directory's entries exactly, else with single-byte
/// letters folded (first match in sorted order); a name that matches nothing is created as
/// ExpandPath spells it. Disk files gather the blocks handed to them into large host writes
/// and read the host in large chunks; devices take every write at once.
class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(DriveMap drives);
  /// Hands on what is gathered and closes the files still open.
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  OpenResult Open(ByteView name, OpenMode mode) override;
  int Read(FileHandle file, std::uint8_t* into, int capacity, int* got) override;
  int Write(FileHandle file, ByteView bytes) override;
  int Size(FileHandle file, std::int64_t* size) override;
  int Seek(FileHandle file, std::int64_t offset) override;
  int Truncate(FileHandle file, std::int64_t size) override;
  int Close(FileHandle file) override;
  void FlushHandedOn() override;

  DosDirectory CurrentDirectory() const override;
  EntryKind Kind(ByteView name) override;
  int Rename(ByteView old_name, ByteView new_name) override;
  int Delete(ByteView name) override;
  bool IsSameFile(ByteView a, ByteView b) override;
  std::int64_t DriveFreeBytes(int drive) override;

  const DriveMap& drives() const { return drives_; }

  /// The host path that a DOS name resolves to (for tests and diagnostics): the entry it
  /// matches, or where a new file of that name would be created; empty when the drive is
  /// not mapped.
  std::string HostPathOf(ByteView name) const;

 private:
  struct OpenFile;
  struct Resolved;

  Resolved Resolve(ByteView name) const;
  OpenFile* Slot(FileHandle file);

  DriveMap drives_;
  // A fixed table of open files with their batch buffers, allocated once with the object:
  // no read or write touches the heap.
  OpenFile* files_;
};

/// The host directory with its links resolved (realpath); unchanged when it does not exist.
std::string CanonicalHostDirectory(std::string_view host_directory);

/// The drives of this process: TORVEX_DRIVES and the host's current directory, made
/// canonical.
DriveMap HostDriveMap();

}  // namespace torvex
