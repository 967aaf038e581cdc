/*
 * Runs the POSIX file system on real files in a temporary directory mapped as drive C:, and checks
 * the outcome with host calls that bypass it. A test lays out host files, builds the object, opens
 * a DOS name and passes the handle on to Write, ReadAhead, Size and Close. Writes to a disk file
 * are gathered in memory, so contents are compared after Close or FlushHandedOn, while a device
 * gets its bytes at once. Tests that change standard output or the working directory put them
 * back, and the file size limit is set in a child process.
 */
#include "platform/posix/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/names.h"
#include "platform/posix/services.h"
#include "tests/support/bytes.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_directory.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::ScopedEnvironment;
using testing::Str;
using testing::TempDirectory;

// The host path that a DOS name resolves to: the entry it matches, or where a new file of
// that name would be created; empty when the drive is not mapped.
std::string host_path_of(const PosixFileSystem& files, ByteView name) {
  return ResolveHostName(files.drives(), name).host;
}

// A temporary host directory mapped as drive C:, which is also the current directory.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  // The extra drives are appended as they stand, so they must begin with the separator, as in
  // ";D=/opt".
  PosixFileSystem MakeFiles(const std::string& more_drives = "") {
    const std::string drives = "C=" + root_ + more_drives;
    // The root serves as drive C and as current directory, so names without a drive resolve below
    // it. Expected paths are built from root_, so its canonical form has to be the same text.
    return PosixFileSystem(PosixDriveMap::Build(drives.c_str(), root_, &CanonicalHostDirectory));
  }
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  void MakeDir(const std::string& relative) const {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_EQ(mkdir(Host(relative).c_str(), 0755), 0) << relative;
  }
  void MakeFile(const std::string& relative, const std::string& bytes) const {
    directory_.Write(relative, bytes);
  }
  std::string Contents(const std::string& relative) const { return directory_.Read(relative); }
  // The entries of a host directory, sorted.
  std::vector<std::string> Entries(const std::string& relative = "") const {
    std::vector<std::string> names;
    DIR* listing = opendir(Host(relative).c_str());
    // A directory that cannot be opened gives an empty list. readdir promises no order, hence the
    // sort below, which puts upper case before lower.
    while (const dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    if (listing != nullptr) closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string ReadAll(FileSystem& files, FileHandle handle) {
    std::string bytes;
    ByteView view;
    // The second argument tells how many bytes of the previous view are used up: 0 at first, then
    // the whole view. An empty view is the end of the file; a failure also ends the loop and shows
    // only as missing bytes.
    while (files.ReadAhead(handle, view.size(), &view) == kOk && !view.empty()) {
      bytes += Str(view);
    }
    return bytes;
  }

  const TempDirectory directory_;
  // Initialized from directory_, so it must stay declared after it.
  const std::string root_ = directory_.path();
};

TEST_F(PosixFileSystemTest, ExistingNamesMatchCaseFoldedAndKeepTheirHostName) {
  MakeDir("Logs");
  MakeFile("Logs/hp.log", "log bytes");
  PosixFileSystem files = MakeFiles();
  const OpenResult opened = files.Open(Bytes("c:\\logs\\HP.LOG"), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_FALSE(opened.device);
  EXPECT_EQ(ReadAll(files, opened.handle), "log bytes");
  EXPECT_EQ(files.Close(opened.handle), kOk);
  EXPECT_EQ(host_path_of(files, Bytes("logs/hp.log")), Host("Logs/hp.log"));
  EXPECT_EQ(files.Kind(Bytes("LOGS\\Hp.Log")), EntryKind::kFile);
  EXPECT_EQ(files.Kind(Bytes("lOgS")), EntryKind::kDirectory);
  EXPECT_EQ(files.Kind(Bytes("logs\\none")), EntryKind::kMissing);
  // Looking up names in other cases, even a missing one, has left no new entry behind.
  EXPECT_EQ(Entries("Logs"), std::vector<std::string>{"hp.log"});
}

// The name is upper-cased before the search, so "hp.log" finds HP.LOG although a file spelled
// hp.log exists. HP.TXT has no exact match, and Hp.txt comes before hP.txt because H (48h) is less
// than h (68h). The host must tell the two cases apart for these files to coexist.
TEST_F(PosixFileSystemTest, ExactNameFirstThenFirstFoldedMatchInByteOrder) {
  MakeFile("hp.log", "small");
  MakeFile("HP.LOG", "exact");
  MakeFile("hP.txt", "second");
  MakeFile("Hp.txt", "first");
  PosixFileSystem files = MakeFiles();
  EXPECT_EQ(host_path_of(files, Bytes("hp.log")), Host("HP.LOG"));
  EXPECT_EQ(host_path_of(files, Bytes("hp.txt")), Host("Hp.txt"));
}

TEST_F(PosixFileSystemTest, DoubleByteCharactersMatchExactly) {
  // デ is 83h 66h: its "f" is no letter to fold, so ェ (83h 46h) is another name.
  MakeFile(
      "\x83\x46"
      "ATA.LOG",
      "other");
  MakeFile(
      "\x83\x5c"
      "x.log",
      "so");
  PosixFileSystem files = MakeFiles();
  // Folding 66h to 46h would turn this name into the existing ェATA.LOG, and the open would
  // succeed.
  EXPECT_EQ(files
                .Open(Bytes("\x83\x66"
                            "ata.log"),
                      OpenMode::kRead)
                .failure,
            kFileNotFound);
  EXPECT_EQ(host_path_of(files, Bytes("\x83\x5cX.LOG")), Host("\x83\x5c"
                                                              "x.log"));
}

TEST_F(PosixFileSystemTest, NewNamesAreCreatedAsExpanded) {
  MakeDir("logs");
  MakeFile("old.mes", "old contents");
  PosixFileSystem files = MakeFiles();
  // The three names cover a new file, a new file in an existing directory, whose own lower-case
  // name stays, and a file that already exists in another case.
  for (const char* name : {"new.mes", "logs\\out.Mes", "OLD.MES"}) {
    const OpenResult opened = files.Open(Bytes(name), OpenMode::kCreate);
    ASSERT_EQ(opened.failure, kOk) << name;
    EXPECT_EQ(files.Write(opened.handle, Bytes("x")), kOk);
    EXPECT_EQ(files.Close(opened.handle), kOk);
  }
  // An existing file is emptied under its own name.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"NEW.MES", "logs", "old.mes"}));
  EXPECT_EQ(Entries("logs"), std::vector<std::string>{"OUT.MES"});
  EXPECT_EQ(Contents("old.mes"), "x");
}

TEST_F(PosixFileSystemTest, ReadOnlyFileReads) {
  MakeFile("ro.log", "read me");
  // Opening for reading must not ask the host for write access, which this mode refuses to an
  // ordinary user.
  ASSERT_EQ(chmod(Host("ro.log").c_str(), 0444), 0);
  PosixFileSystem files = MakeFiles();
  const OpenResult opened = files.Open(Bytes("RO.LOG"), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_EQ(ReadAll(files, opened.handle), "read me");
  EXPECT_EQ(files.Close(opened.handle), kOk);
}

TEST_F(PosixFileSystemTest, UnmappedDriveResolvesToNoHostName) {
  PosixFileSystem files = MakeFiles();
  EXPECT_EQ(host_path_of(files, Bytes("Q:\\X")), "");
}

TEST_F(PosixFileSystemTest, WritesAreGatheredAndAllReachTheFileAtClose) {
  PosixFileSystem files = MakeFiles();
  const OpenResult opened = files.Open(Bytes("out.mes"), OpenMode::kCreate);
  ASSERT_EQ(opened.failure, kOk);
  std::string expected;
  // A batch is 65536 bytes, or 512 blocks, so the 204800 bytes make three batches and leave 8192
  // for Close to write.
  for (int block = 0; block < 1600; ++block) {  // 200 KiB: more than one batch, and a rest
    // The letter changes with each block, so a lost, repeated or swapped block shows in the
    // comparison.
    const std::string bytes(128, static_cast<char>('a' + block % 26));
    ASSERT_EQ(files.Write(opened.handle, Bytes(bytes)), kOk);
    expected += bytes;
    if (block == 9) {
      EXPECT_EQ(Contents("OUT.MES"), "") << "1280 bytes are still gathered";
    }
  }
  // Size is asked before Close, so it has to count the gathered bytes that are not yet in the host
  // file.
  std::int64_t size = 0;
  EXPECT_EQ(files.Size(opened.handle, &size), kOk);
  EXPECT_EQ(size, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(files.Close(opened.handle), kOk);
  EXPECT_EQ(Contents("OUT.MES"), expected);
}

TEST_F(PosixFileSystemTest, FlushHandedOnWritesWhatIsGatheredWithoutClosing) {
  PosixFileSystem files = MakeFiles();
  const OpenResult opened = files.Open(Bytes("out.mes"), OpenMode::kCreate);
  ASSERT_EQ(opened.failure, kOk);
  ASSERT_EQ(files.Write(opened.handle, Bytes(std::string(1000, 'x'))), kOk);
  files.FlushHandedOn();
  EXPECT_EQ(Contents("OUT.MES"), std::string(1000, 'x'));
  // These bytes must land behind the 1000 already written, which shows that the flush emptied the
  // batch and kept the position.
  ASSERT_EQ(files.Write(opened.handle, Bytes("end")), kOk);
  EXPECT_EQ(files.Close(opened.handle), kOk);
  EXPECT_EQ(Contents("OUT.MES"), std::string(1000, 'x') + "end");
}

TEST_F(PosixFileSystemTest, EmptyNameIsTheStandardOutputAndStaysOpen) {
  MakeFile("stdout.txt", "");
  const int saved = dup(STDOUT_FILENO);
  const int redirected = open(Host("stdout.txt").c_str(), O_WRONLY);
  ASSERT_GE(redirected, 0);
  // Text still buffered in stdout belongs to the old output; without the flush it could end up in
  // stdout.txt.
  std::fflush(stdout);
  dup2(redirected, STDOUT_FILENO);
  close(redirected);
  {
    PosixFileSystem files = MakeFiles();
    const OpenResult opened = files.Open(Bytes(""), OpenMode::kCreate);
    // EXPECT and not ASSERT, since an early return here would leave standard output redirected for
    // the tests that follow.
    EXPECT_EQ(opened.failure, kOk);
    EXPECT_FALSE(opened.device);  // a standard output redirected to a file is a disk file
    EXPECT_EQ(files.Write(opened.handle, Bytes("hello")), kOk);
    EXPECT_EQ(files.Close(opened.handle), kOk);
  }
  // The file system object is gone by now, so neither Close nor its destructor may have closed the
  // descriptor. The result is only kept here and checked once standard output is restored, so that
  // a failure message does not go into the file.
  const bool still_open = write(STDOUT_FILENO, "!", 1) == 1;
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(Contents("stdout.txt"), "hello!");
}

TEST_F(PosixFileSystemTest, DeviceTakesEveryWriteAtOnce) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::string drives = "C=" + root_ + ";P=/dev/fd";
  // Without the canonicalizer P stays /dev/fd as written, even where the host makes that a link.
  // Opening a descriptor number below it reaches the pipe's write end.
  PosixFileSystem files(PosixDriveMap::Build(drives.c_str(), root_));
  const std::string name = "P:\\" + std::to_string(pipe_ends[1]);
  const OpenResult opened = files.Open(Bytes(name), OpenMode::kCreate);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_TRUE(opened.device);
  EXPECT_EQ(files.Write(opened.handle, Bytes("now")), kOk);
  char got[8] = {};
  // The read comes before Close: if the three bytes were gathered, the pipe would be empty and the
  // test would hang here.
  EXPECT_EQ(read(pipe_ends[0], got, sizeof got), 3);
  EXPECT_EQ(std::string(got), "now");
  EXPECT_EQ(files.Close(opened.handle), kOk);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST_F(PosixFileSystemTest, FullDeviceFailsWith101) {
  PosixFileSystem files(PosixDriveMap::Build(("C=" + root_ + ";N=/dev").c_str(), root_));
  // Resolves to the host's /dev/full, which refuses every write as if the disk were full. A device
  // is not gathered for, so the Write itself fails and Close has nothing left to report.
  const OpenResult opened = files.Open(Bytes("N:\\FULL"), OpenMode::kCreate);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_EQ(files.Write(opened.handle, Bytes("x")), kDiskFull);
  EXPECT_EQ(files.Close(opened.handle), kOk);
}

// In a child: a file size limit makes the host take part of the second batch and then
// refuse; the write whose bytes completed that batch fails with 101.
void write_past_file_size_limit(const std::string& root) {
  // By default this signal ends the process; ignored, it lets the host's write return an error
  // instead.
  signal(SIGXFSZ, SIG_IGN);
  // The first batch of 65536 bytes fits, and the second gets 34464 bytes in before the limit.
  const rlimit limit = {100000, 100000};
  setrlimit(RLIMIT_FSIZE, &limit);
  PosixFileSystem files(PosixDriveMap::Build(("C=" + root).c_str(), root));
  const OpenResult opened = files.Open(Bytes("big"), OpenMode::kCreate);
  if (opened.failure != kOk) _exit(1);
  const std::string block(128, 'b');
  for (int count = 1; count <= 2000; ++count) {
    const int failure = files.Write(opened.handle, Bytes(block));
    if (failure != kOk) {
      std::fprintf(stderr, "write %d failed\n", count);
      // The failure becomes the exit status, so the parent can tell a full disk from the 1 of a
      // failed open and the 0 of a run without any failure.
      _exit(failure);
    }
  }
  _exit(0);
}

// The limit and the ignored signal stay in the child process. Write 1024 brings the total to
// 131072 bytes, exactly two batches, so it is the one that meets the refusal; the 1023 before it
// succeed.
TEST_F(PosixFileSystemTest, ShortHostWriteOfABatchFailsWith101) {
  EXPECT_EXIT(write_past_file_size_limit(root_), ::testing::ExitedWithCode(kDiskFull),
              "write 1024 failed");
  EXPECT_EQ(Contents("BIG").size(), 100000u);
}

TEST(HostDriveMapTest, ReadsTorvexDrivesAndTheCurrentDirectoryCanonically) {
  const TempDirectory directory;
  const std::string& root = directory.path();
  ASSERT_EQ(mkdir((root + "/real").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/real/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((root + "/real").c_str(), (root + "/link").c_str()), 0);
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end, before the temporary directory is removed.
  char saved_cwd[4096];
  ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);

  // The entry combines a lower-case letter, a symbolic link and a closing slash; the map must
  // reduce it to E and the real directory.
  const ScopedEnvironment drives("TORVEX_DRIVES", ("e=" + root + "/link/").c_str());
  ASSERT_EQ(chdir((root + "/link/sub").c_str()), 0);
  const PosixDriveMap map = HostDriveMap();
  EXPECT_EQ(map.RootOf('E'), root + "/real");
  EXPECT_EQ(map.current().drive, 'E');
  EXPECT_EQ(Str(map.current().path), "\\SUB");
  // The search path also goes through the link, so it must be made canonical before it can match
  // the root of E.
  EXPECT_EQ(Str(map.DosSearchPath(root + "/link/sub:/nowhere")), "E:\\SUB");

  ASSERT_EQ(chdir(saved_cwd), 0);
}

}  // namespace
}  // namespace torvex
