// One contract for every file system: the same cases run against the fake that the program's
// tests run on (tests/support/fake_host.h), the POSIX file system over a drive map of
// temporary directories, and on Windows the Win32 file system in a temporary folder. What the
// hosts answer is the truth the fake must tell too.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/drive_map.h"
#include "platform/file_batches.h"
#include "platform/host.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/byte_rules.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/file_system.h"
#else
#include <sys/stat.h>

#include "platform/posix/file_system.h"
#include "platform/posix/services.h"
#include "tests/support/temp_directory.h"
#endif

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

constexpr char kMissing[] = "(missing)";

// A place of a file system's own whose current directory is empty at the start. Names given
// to MakeDir, MakeFile and Contents are plain names in the current directory, as the host
// spells them.
//
// What each place gives:
//   FileSystem& files();
//   void MakeDir(name); void MakeFile(name, bytes); std::string Contents(name) (kMissing);
//   bool MakeOtherDriveFile(name, bytes): a file at the root of other_drive, where the place
//     can make one;
//   std::uint8_t other_drive: a valid drive besides the current one (invalid_drive on a host
//     that has none);
//   std::uint8_t invalid_drive: a letter that is no drive;
//   std::string device: a name that leads to a named pipe or a device, empty without one;
//   std::optional<std::int64_t> stated_free_bytes: the current drive's free bytes when they
//     are known beforehand; otherwise they are more than none.

// The fake, with a drive of its own as "another drive" and free space stated for C:.
class FakePlace {
 public:
  FakePlace() { fake_.free_bytes['C'] = kFreeBytes; }

  FileSystem& files() { return fake_; }
  void MakeDir(const std::string& name) { fake_.directories.insert(fake_.Full(name)); }
  void MakeFile(const std::string& name, const std::string& bytes) { fake_.File(name) = bytes; }
  bool MakeOtherDriveFile(const std::string& name, const std::string& bytes) {
    fake_.File("D:\\" + name) = bytes;
    return true;
  }
  std::string Contents(const std::string& name) {
    return fake_.Exists(name) ? fake_.File(name) : kMissing;
  }

  static constexpr std::int64_t kFreeBytes = 123456789;
  const std::uint8_t other_drive = 'D';
  const std::uint8_t invalid_drive = 'Q';
  const std::string device;
  const std::optional<std::int64_t> stated_free_bytes = kFreeBytes;

 private:
  testing::FakeFileSystem fake_;
};

// The bytes of a host file, kMissing when there is none.
std::string host_contents(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return kMissing;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void make_host_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

#ifdef _WIN32

// A drive letter that Windows has (`present`) or has not, besides `besides`; 0 when there is
// none.
std::uint8_t drive_that(bool present, std::uint8_t besides) {
  const DWORD drives = GetLogicalDrives();
  for (std::uint8_t letter = 'C'; letter <= 'Z'; ++letter) {
    const bool there = (drives & (DWORD{1} << (letter - 'A'))) != 0;
    if (there == present && letter != besides) return letter;
  }
  return 0;
}

// A fresh folder under the temporary directory, the current directory while it lasts.
class CurrentTempFolder {
 public:
  CurrentTempFolder() : saved_(std::filesystem::current_path()) {
    static int count = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("TVXC" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count));
    std::filesystem::create_directory(path_);
    std::filesystem::current_path(path_);
  }
  ~CurrentTempFolder() {
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  CurrentTempFolder(const CurrentTempFolder&) = delete;
  CurrentTempFolder& operator=(const CurrentTempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path saved_;
  std::filesystem::path path_;
};

// Windows' own drives, in a temporary folder on one of them.
class Win32Place {
 public:
  Win32Place() {
    const std::uint8_t current = files_.CurrentDirectory().drive;
    invalid_drive = drive_that(false, current);
    other_drive = drive_that(true, current) != 0 ? drive_that(true, current) : invalid_drive;
  }

  FileSystem& files() { return files_; }
  void MakeDir(const std::string& name) {
    std::filesystem::create_directory(folder_.path() / name);
  }
  void MakeFile(const std::string& name, const std::string& bytes) {
    make_host_file(folder_.path() / name, bytes);
  }
  std::string Contents(const std::string& name) { return host_contents(folder_.path() / name); }
  // The other drive is one of the system's own.
  bool MakeOtherDriveFile(const std::string&, const std::string&) { return false; }

  std::uint8_t other_drive = 0;
  std::uint8_t invalid_drive = 0;
  const std::string device = "NUL";
  const std::optional<std::int64_t> stated_free_bytes;

 private:
  CurrentTempFolder folder_;  // made before the file system and removed after it
  Win32FileSystem files_;
};

#else

// Drives C: and D: mapped to two temporary directories; the current directory is C:'s root,
// which holds a named pipe.
class PosixPlace {
 public:
  PosixPlace() {
    const std::string fifo = c_.path() + "/" + device;
    EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  }

  FileSystem& files() { return files_; }
  void MakeDir(const std::string& name) { std::filesystem::create_directory(Host(name)); }
  void MakeFile(const std::string& name, const std::string& bytes) {
    make_host_file(Host(name), bytes);
  }
  bool MakeOtherDriveFile(const std::string& name, const std::string& bytes) {
    make_host_file(d_.path() + "/" + name, bytes);
    return true;
  }
  std::string Contents(const std::string& name) { return host_contents(Host(name)); }

  const std::uint8_t other_drive = 'D';
  const std::uint8_t invalid_drive = 'Q';
  const std::string device = "fifo";
  const std::optional<std::int64_t> stated_free_bytes;

 private:
  std::string Host(const std::string& name) const { return c_.path() + "/" + name; }

  const testing::TempDirectory c_;
  const testing::TempDirectory d_;
  PosixFileSystem files_{PosixDriveMap::Build(("C=" + c_.path() + ";D=" + d_.path()).c_str(),
                                              c_.path(), &CanonicalHostDirectory)};
};

#endif

template <typename Place>
class FileSystemContractTest : public ::testing::Test {
 protected:
  FileSystem& files() { return place_.files(); }
  // `name` on another drive, or on a letter that is no drive.
  std::string OnOtherDrive(const std::string& name) const {
    return std::string(1, static_cast<char>(place_.other_drive)) + ":\\" + name;
  }
  std::string OnInvalidDrive(const std::string& name) const {
    return std::string(1, static_cast<char>(place_.invalid_drive)) + ":\\" + name;
  }
  std::string ReadAll(FileHandle handle) {
    std::string bytes;
    ByteView view;
    while (files().ReadAhead(handle, view.size(), &view) == kOk && !view.empty()) {
      bytes += Str(view);
    }
    return bytes;
  }

  Place place_;
};

#ifdef _WIN32
using Places = ::testing::Types<FakePlace, Win32Place>;
#else
using Places = ::testing::Types<FakePlace, PosixPlace>;
#endif

struct PlaceName {
  template <typename Place>
  static std::string GetName(int) {
    if constexpr (std::is_same_v<Place, FakePlace>) return "Fake";
#ifdef _WIN32
    return "Win32";
#else
    return "Posix";
#endif
  }
};

TYPED_TEST_SUITE(FileSystemContractTest, Places, PlaceName);

TYPED_TEST(FileSystemContractTest, FailedOpens) {
  this->place_.MakeDir("dir");
  this->place_.MakeFile("file", "f");
  const std::string invalid_drive = this->OnInvalidDrive("X");
  const std::string invalid_relative = invalid_drive.substr(0, 2) + "x";
  const struct {
    std::string name;
    OpenMode mode;
    int failure;
  } cases[] = {
      {"missing", OpenMode::kRead, kFileNotFound},
      {"missing", OpenMode::kUpdate, kFileNotFound},
      {"nodir\\x", OpenMode::kRead, kPathNotFound},
      {"nodir\\x", OpenMode::kCreate, kPathNotFound},
      {"file\\x", OpenMode::kCreate, kPathNotFound},  // a file on the way
      {"dir", OpenMode::kRead, kAccessDenied},
      {"DIR", OpenMode::kCreate, kAccessDenied},
      {"dir\\", OpenMode::kUpdate, kAccessDenied},
      {"\\", OpenMode::kRead, kAccessDenied},
      {invalid_drive, OpenMode::kRead, kPathNotFound},
      {invalid_drive, OpenMode::kCreate, kPathNotFound},
      {invalid_relative, OpenMode::kUpdate, kPathNotFound},
      {"a?b", OpenMode::kCreate, kPathNotFound},
  };
  for (const auto& c : cases) {
    const OpenResult opened = this->files().Open(Bytes(c.name), c.mode);
    EXPECT_EQ(opened.failure, c.failure) << c.name << " " << static_cast<int>(c.mode);
    EXPECT_EQ(opened.handle, kNoHandle) << c.name;
  }
  for (const char* name : {"missing", "nodir", "a?b"}) {
    EXPECT_EQ(this->files().Kind(Bytes(name)), EntryKind::kMissing) << name;
  }
  EXPECT_EQ(this->place_.Contents("file"), "f");
}

TYPED_TEST(FileSystemContractTest, CreateWritesANewFileOrEmptiesAnOldOne) {
  this->place_.MakeFile("old.mes", "old contents");
  FileSystem& files = this->files();
  // A new name is spelled as ExpandPath spells it; an old file keeps its own.
  for (const auto& [name, host] :
       {std::pair{"new.Mes", "NEW.MES"}, std::pair{"OLD.MES", "old.mes"}}) {
    const OpenResult opened = files.Open(Bytes(name), OpenMode::kCreate);
    ASSERT_EQ(opened.failure, kOk) << name;
    EXPECT_FALSE(opened.device) << name;
    EXPECT_EQ(files.Write(opened.handle, Bytes("abc")), kOk);
    std::int64_t size = 0;
    EXPECT_EQ(files.Size(opened.handle, &size), kOk);
    EXPECT_EQ(size, 3) << name;
    EXPECT_EQ(files.Close(opened.handle), kOk);
    EXPECT_EQ(this->place_.Contents(host), "abc") << name;
    EXPECT_EQ(files.Kind(Bytes(name)), EntryKind::kFile) << name;
  }
}

TYPED_TEST(FileSystemContractTest, UpdateReadsAndWritesWhereTheReaderStands) {
  this->place_.MakeFile("a.log", "abcdef");
  FileSystem& files = this->files();
  OpenResult opened = files.Open(Bytes("A.LOG"), OpenMode::kUpdate);
  ASSERT_EQ(opened.failure, kOk);
  ByteView view;
  ASSERT_EQ(files.ReadAhead(opened.handle, 0, &view), kOk);
  ASSERT_EQ(Str(view).substr(0, 3), "abc");
  ASSERT_EQ(files.ReadAhead(opened.handle, 3, &view), kOk);  // "abc" taken
  EXPECT_EQ(Str(view), "def");
  EXPECT_EQ(files.Write(opened.handle, Bytes("XY")), kOk);
  EXPECT_EQ(files.Close(opened.handle), kOk);
  EXPECT_EQ(this->place_.Contents("a.log"), "abcXYf");

  // The cut of an append: read the tail, cut at the Ctrl-Z, write from there on.
  this->place_.MakeFile("b.log", "xyz\x1a" + std::string(20, 'j'));
  opened = files.Open(Bytes("b.log"), OpenMode::kUpdate);
  ASSERT_EQ(opened.failure, kOk);
  std::int64_t size = 0;
  EXPECT_EQ(files.Size(opened.handle, &size), kOk);
  EXPECT_EQ(size, 24);
  EXPECT_EQ(this->ReadAll(opened.handle).size(), 24u);
  EXPECT_EQ(files.Truncate(opened.handle, 3), kOk);
  EXPECT_EQ(files.Seek(opened.handle, 3), kOk);
  EXPECT_EQ(files.Write(opened.handle, Bytes("!!")), kOk);
  EXPECT_EQ(files.Close(opened.handle), kOk);
  EXPECT_EQ(this->place_.Contents("b.log"), "xyz!!");
}

TYPED_TEST(FileSystemContractTest, AllOpenFilesTakeEveryHandleThenOneMoreFails) {
  this->place_.MakeFile("hp.log", "log");
  FileSystem& files = this->files();
  std::vector<FileHandle> handles;
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    const OpenResult opened = files.Open(Bytes("hp.log"), OpenMode::kRead);
    ASSERT_EQ(opened.failure, kOk) << i;
    handles.push_back(opened.handle);
  }
  EXPECT_EQ(files.Open(Bytes("hp.log"), OpenMode::kRead).failure, kTooManyOpenFiles);
  EXPECT_EQ(files.Open(Bytes("new.mes"), OpenMode::kCreate).failure, kTooManyOpenFiles);
  EXPECT_EQ(this->place_.Contents("NEW.MES"), kMissing);
  EXPECT_EQ(files.Close(handles.back()), kOk);
  EXPECT_EQ(files.Close(handles.back()), kFileNotOpen);
  const OpenResult again = files.Open(Bytes("hp.log"), OpenMode::kRead);
  ASSERT_EQ(again.failure, kOk);
  EXPECT_EQ(this->ReadAll(again.handle), "log");
  handles.back() = again.handle;
  for (const FileHandle handle : handles) EXPECT_EQ(files.Close(handle), kOk);
}

TYPED_TEST(FileSystemContractTest, RenameNeverReplacesAndFailsAsTheHostsDo) {
  this->place_.MakeFile("hp.log", "log");
  this->place_.MakeFile("keep.bak", "kept");
  this->place_.MakeDir("dir");
  FileSystem& files = this->files();
  const struct {
    std::string from;
    std::string to;
    int failure;
  } cases[] = {
      {"none.log", "none.bak", kFileNotFound},
      {"none.log", "a?b", kFileNotFound},  // the old name first: a missing file is missing
      {"nodir\\hp.log", "hp.bak", kPathNotFound},
      {this->OnInvalidDrive("hp.log"), "hp.bak", kPathNotFound},
      {"HP.LOG", "keep.bak", kAccessDenied},
      {"HP.LOG", "KEEP.BAK", kAccessDenied},    // the name exists case-insensitively
      {"KEEP.BAK", "keep.bak", kAccessDenied},  // the file itself, in another case
      {"HP.LOG", "DIR", kAccessDenied},
      {"HP.LOG", "nodir\\HP.BAK", kPathNotFound},
      {"HP.LOG", "HP?.BAK", kPathNotFound},
      // Another drive, valid or not, is told before the new name is looked at.
      {"HP.LOG", this->OnOtherDrive("HP.BAK"), kNotSameDevice},
      {"HP.LOG", this->OnOtherDrive(""), kNotSameDevice},  // its root, a directory
      {"HP.LOG", this->OnInvalidDrive("HP.BAK"), kNotSameDevice},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.Rename(Bytes(c.from), Bytes(c.to)), c.failure) << c.from << " " << c.to;
  }
  if (this->place_.MakeOtherDriveFile("OLD.BAK", "old")) {
    EXPECT_EQ(files.Rename(Bytes("HP.LOG"), Bytes(this->OnOtherDrive("old.bak"))), kNotSameDevice);
  }
  EXPECT_EQ(this->place_.Contents("hp.log"), "log");
  EXPECT_EQ(this->place_.Contents("keep.bak"), "kept");
  EXPECT_EQ(files.Kind(Bytes("dir")), EntryKind::kDirectory);

  // The file moves with its identity; the new name is spelled as ExpandPath spells it.
  const FileIdentity log = files.IdentityOf(Bytes("hp.log"));
  EXPECT_EQ(files.Rename(Bytes("HP.LOG"), Bytes("hp.Bak")), kOk);
  EXPECT_EQ(this->place_.Contents("HP.BAK"), "log");
  EXPECT_EQ(files.Kind(Bytes("hp.log")), EntryKind::kMissing);
  EXPECT_TRUE(files.IdentityOf(Bytes("hp.bak")).SameFileAs(log));
}

TYPED_TEST(FileSystemContractTest, Delete) {
  this->place_.MakeFile("gone.mes", "x");
  this->place_.MakeDir("dir");
  const struct {
    std::string name;
    int failure;
  } cases[] = {
      {"GONE.MES", kOk},           {"gone.mes", kFileNotFound},
      {"dir", kAccessDenied},      {"\\", kAccessDenied},
      {"nodir\\x", kPathNotFound}, {this->OnInvalidDrive("X"), kPathNotFound},
      {"g*.mes", kPathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(this->files().Delete(Bytes(c.name)), c.failure) << c.name;
  EXPECT_EQ(this->place_.Contents("gone.mes"), kMissing);
  EXPECT_EQ(this->files().Kind(Bytes("dir")), EntryKind::kDirectory);
}

TYPED_TEST(FileSystemContractTest, NamesTellTheirKindAndSizeWithoutAnOpen) {
  this->place_.MakeDir("dir");
  this->place_.MakeFile("file.log", "12345");
  this->place_.MakeFile("empty", "");
  const struct {
    std::string name;
    EntryKind kind;
    int failure;  // of SizeOf
    std::int64_t size;
  } cases[] = {
      {"FILE.LOG", EntryKind::kFile, kOk, 5},
      {"dir\\..\\file.log", EntryKind::kFile, kOk, 5},
      {"empty", EntryKind::kFile, kOk, 0},
      {"Dir", EntryKind::kDirectory, kAccessDenied, 0},
      {"\\", EntryKind::kDirectory, kAccessDenied, 0},
      {"missing", EntryKind::kMissing, kFileNotFound, 0},
      {"nodir\\x", EntryKind::kMissing, kPathNotFound, 0},
      {"file.log\\x", EntryKind::kMissing, kPathNotFound, 0},
      {this->OnInvalidDrive("X"), EntryKind::kMissing, kPathNotFound, 0},
      {"f*.log", EntryKind::kMissing, kPathNotFound, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(this->files().Kind(Bytes(c.name)), c.kind) << c.name;
    std::int64_t size = -1;
    EXPECT_EQ(this->files().SizeOf(Bytes(c.name), &size), c.failure) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
  // A named pipe or a device has no size, and is not opened to find one (which would wait
  // for a writer).
  if (const std::string& device = this->place_.device; !device.empty()) {
    EXPECT_EQ(this->files().Kind(Bytes(device)), EntryKind::kFile);
    std::int64_t size = -1;
    EXPECT_EQ(this->files().SizeOf(Bytes(device), &size), kOk);
    EXPECT_EQ(size, 0);
  }

  const OpenResult opened = this->files().Open(Bytes("file.log"), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  std::int64_t size = -1;
  EXPECT_EQ(this->files().Size(opened.handle, &size), kOk);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(this->files().Close(opened.handle), kOk);
}

TYPED_TEST(FileSystemContractTest, IdentityTellsOneFileFromAnother) {
  this->place_.MakeFile("one.log", "1");
  this->place_.MakeFile("two.log", "2");
  FileSystem& files = this->files();
  const FileIdentity one = files.IdentityOf(Bytes("one.log"));
  ASSERT_TRUE(one.known);
  EXPECT_TRUE(files.IdentityOf(Bytes("ONE.LOG")).SameFileAs(one));
  EXPECT_FALSE(files.IdentityOf(Bytes("two.log")).SameFileAs(one));
  EXPECT_FALSE(files.IdentityOf(Bytes("missing")).known);
  EXPECT_FALSE(files.IdentityOf(Bytes("o?e.log")).known);

  OpenResult opened = files.Open(Bytes("One.Log"), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_TRUE(files.Identity(opened.handle).SameFileAs(one));
  EXPECT_EQ(files.Close(opened.handle), kOk);
  // The standard output has no name to know it by.
  opened = files.Open(Bytes(""), OpenMode::kCreate);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_FALSE(files.Identity(opened.handle).known);
  EXPECT_EQ(files.Close(opened.handle), kOk);
}

TYPED_TEST(FileSystemContractTest, FreeBytesOfValidDrivesOnly) {
  FileSystem& files = this->files();
  const std::int64_t free = files.DriveFreeBytes(DriveNumber(files.CurrentDirectory().drive));
  if (this->place_.stated_free_bytes) {
    EXPECT_EQ(free, *this->place_.stated_free_bytes);
  } else {
    EXPECT_GT(free, 0);
  }
  if (this->place_.other_drive != this->place_.invalid_drive) {
    EXPECT_GT(files.DriveFreeBytes(DriveNumber(this->place_.other_drive)), 0);
  }
  for (const int drive : {DriveNumber(this->place_.invalid_drive), 0, kDriveCount + 1}) {
    EXPECT_EQ(files.DriveFreeBytes(drive), -1) << drive;
  }
}

}  // namespace
}  // namespace torvex
