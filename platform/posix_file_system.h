// POSIX only: DOS files on the host through the drive map.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
  ~PosixFileSystem() override;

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
  std::int64_t DriveFreeBytes(int drive) override;

  const DriveMap& drives() const { return drives_; }

  /// The host path that a DOS name resolves to (for tests and diagnostics); empty when the
  /// drive is not mapped.
  std::string HostPathOf(ByteView name) const;

 private:
  struct OpenFile;
  DriveMap drives_;
  // Implementation detail of the .cc: a fixed table of open files with their batch buffers.
  OpenFile* files_;
};

}  // namespace torvex
