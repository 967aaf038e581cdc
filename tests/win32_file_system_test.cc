// Windows only: the Win32 file system itself, run under wine.
#include "platform/win32/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

// A fresh directory under the temporary directory, the current directory during the test:
// relative names are names in it. Files are made and read back with Windows' own calls.
class Win32FileSystemTest : public ::testing::Test {
 protected:
  // Runs before each test. The count is static, so directories made by one process differ: its
  // first test works in TVX, the process number and _1, the next in _2. The process number keeps
  // runs at the same time apart.
  void SetUp() override {
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, saved_), 0u);
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    static int count = 0;
    root_ = std::wstring(temp) + L"TVX" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++count);
    // CreateDirectoryW fails when the directory exists, so leftovers of an earlier run with the
    // same process number stop the test here instead of turning up in Entries().
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
  }
  void TearDown() override {
    // The current directory goes back first, because Windows does not remove a directory that is a
    // process's current one.
    SetCurrentDirectoryW(saved_);
    // The long form is needed here, as some tests leave folders whose full names are too long for
    // the plain form.
    RemoveTree(LongForm(L""));
  }

  // The long form of a name in the test's directory, which reaches past 260 characters.
  std::wstring LongForm(const std::wstring& name) const {
    return L"\\\\?\\" + root_ + (name.empty() ? L"" : L"\\" + name);
  }

  // Empties the directory depth first, because RemoveDirectoryW takes only an empty one. Failures
  // are passed over, so one stubborn entry does not keep its neighbours from being removed.
  static void RemoveTree(const std::wstring& directory) {
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        // Following ".." would climb out of the test's directory. In a do-while loop, continue
        // still evaluates the condition, so FindNextFileW moves on to the next entry.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = directory + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveTree(path);
        } else {
          // DeleteFileW refuses a read-only file, and ReadOnlyFileIsNotDeleted leaves one behind.
          SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(listing, &found));
      // The listing is closed before the directory is removed, as an open search holds on to the
      // directory.
      FindClose(listing);
    }
    RemoveDirectoryW(directory.c_str());
  }
  static void MakeDir(const std::wstring& name) {
    // A failed ASSERT in a helper returns from the helper alone. The test is marked as failed but
    // runs on.
    ASSERT_TRUE(CreateDirectoryW(name.c_str(), nullptr));
  }
  static void MakeFile(const std::wstring& name, const std::string& bytes) {
    // CREATE_ALWAYS empties a file that is already there. The share mode 0 keeps others out until
    // CloseHandle below, so the file can be opened freely once this returns.
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD took = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &took, nullptr));
    EXPECT_EQ(took, bytes.size());
    CloseHandle(file);
  }
  static std::string Contents(const std::wstring& name) {
    // Sharing both ways lets the test look at a file that the file system still has open for
    // writing, which RoundTripsAcrossTheBatchBoundary does in the middle of its writes.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    // A text of its own tells a file that cannot be opened from an empty one, which gives "".
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes;
    char chunk[4096];
    DWORD took = 0;
    // At the end of a disk file ReadFile succeeds with 0 bytes, so the count ends the loop as well
    // as a failure does.
    while (ReadFile(file, chunk, sizeof chunk, &took, nullptr) && took > 0) {
      bytes.append(chunk, took);
    }
    CloseHandle(file);
    return bytes;
  }
  // The names in a directory as Windows spells them, sorted.
  static std::vector<std::wstring> Entries(const std::wstring& directory = L".") {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((directory + L"\\*").c_str(), &found);
    // A directory that cannot be listed gives the same empty result as one without entries.
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    // The order of a listing depends on the host's file system. Sorting goes by code unit, so
    // upper case comes before lower case: "UP.MES" stands before "logs".
    std::sort(names.begin(), names.end());
    return names;
  }
  // Reads from the current position to the end. Each ReadAhead is told how many bytes of the
  // previous view are used up, 0 at first, and gives the view that follows. A failure also ends
  // the loop, so it shows as a text that is too short.
  static std::string ReadAll(FileSystem& files, FileHandle handle) {
    std::string bytes;
    ByteView view;
    while (files.ReadAhead(handle, view.size(), &view) == kOk && !view.empty()) {
      bytes += Str(view);
    }
    return bytes;
  }

  wchar_t saved_[MAX_PATH];
  std::wstring root_;
  Win32FileSystem files_;
};

// Bytes that change every 97 of them, so that bytes out of place show.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Bytes 0 to 96 are "a", 97 to 193 are "b", and the pattern repeats after 26 * 97 = 2522 bytes.
  // As 65536 is no multiple of 2522, a batch written one batch too early or late does not match.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i / 97) % 26);
  return bytes;
}

TEST_F(Win32FileSystemTest, RoundTripsAcrossTheBatchBoundary) {
  // The totals lie below, at, just above and well past 65536 bytes. The cuts do the same for the
  // update: with 65535 the "X" is the last byte before the boundary and the "Y" the first behind
  // it.
  const struct {
    std::size_t total;
    std::size_t block;
    bool through_room;  // WriteRoom's own buffer rather than Write
    std::size_t cut;    // where an update writes, then cuts the file
  } cases[] = {
      {1000, 100, false, 3},        {65536, 256, true, 65535},      {65537, 4096, false, 65536},
      {200003, 1000, true, 131073}, {200003, 70000, false, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + (c.through_room ? " through the room" : ""));
    const std::string expected = pattern(c.total);
    // From the second case on the file exists already, so kCreate also has to empty it. The check
    // for "" after the first block would show old contents.
    const OpenResult created = files_.Open(Bytes("out.mes"), OpenMode::kCreate);
    ASSERT_EQ(created.failure, kOk);
    EXPECT_FALSE(created.device);
    std::span<std::uint8_t> room;
    std::size_t done = 0;
    while (done < c.total) {
      // The last block may be short: 65537 bytes in blocks of 4096 are 16 whole blocks and one of
      // a single byte.
      const std::size_t take = c.total - done < c.block ? c.total - done : c.block;
      if (c.through_room) {
        std::size_t handed = 0;
        while (handed < take) {
          // A count of 0 hands nothing on and only asks for the room. The call after the copy
          // hands on the bytes placed there. The room may be smaller than the block, so the inner
          // loop takes as many turns as it needs.
          ASSERT_EQ(files_.WriteRoom(created.handle, 0, &room, nullptr), kOk);
          ASSERT_GE(room.size(), kMinRoom);
          const std::size_t fits = room.size() < take - handed ? room.size() : take - handed;
          std::copy_n(expected.data() + done + handed, fits, room.data());
          ASSERT_EQ(files_.WriteRoom(created.handle, fits, &room, nullptr), kOk);
          handed += fits;
        }
      } else {
        ASSERT_EQ(files_.Write(created.handle, Bytes(expected.substr(done, take))), kOk);
      }
      done += take;
      // Only the first block is looked at, and only below 65536 bytes, where nothing has to be
      // written out yet. The case with blocks of 70000 bytes passes that mark at once and is left
      // out.
      if (done == c.block && done < 65536) {
        EXPECT_EQ(Contents(L"OUT.MES"), "") << "a first block is still gathered";
      }
      std::int64_t size = 0;
      // The size includes bytes still gathered in memory, so it runs ahead of what Contents() can
      // see.
      EXPECT_EQ(files_.Size(created.handle, &size), kOk);
      EXPECT_EQ(size, static_cast<std::int64_t>(done));
    }
    // The file is still open here, so the comparison below shows the effect of the flush and not
    // that of Close.
    files_.FlushHandedOn();
    EXPECT_EQ(Contents(L"OUT.MES"), expected) << "every byte handed on is in the file";
    EXPECT_EQ(files_.Close(created.handle), kOk);
    EXPECT_EQ(Contents(L"OUT.MES"), expected);

    OpenResult opened = files_.Open(Bytes("OUT.MES"), OpenMode::kRead);
    ASSERT_EQ(opened.failure, kOk);
    EXPECT_EQ(ReadAll(files_, opened.handle), expected);
    EXPECT_EQ(files_.Close(opened.handle), kOk);

    // An update reads up to the cut, writes there, cuts the file behind what it wrote and
    // writes on at the new end.
    opened = files_.Open(Bytes("out.MES"), OpenMode::kUpdate);
    ASSERT_EQ(opened.failure, kOk);
    ByteView view;
    // Counts the bytes used up before the current view. The loop passes over whole views that end
    // before the cut, and the call after it uses up only the rest, c.cut - read. With a cut of 3
    // and a first view of 1000 bytes the loop does not run and 3 bytes are used up.
    std::size_t read = 0;
    ASSERT_EQ(files_.ReadAhead(opened.handle, 0, &view), kOk);
    while (read + view.size() < c.cut) {
      read += view.size();
      ASSERT_EQ(files_.ReadAhead(opened.handle, view.size(), &view), kOk);
      // An empty view is the end of the file. Without this check the loop would never end if the
      // file were shorter than the cut.
      ASSERT_FALSE(view.empty());
    }
    ASSERT_EQ(files_.ReadAhead(opened.handle, c.cut - read, &view), kOk);
    // The write has to land where reading stopped, at the cut, and not behind the bytes that were
    // merely read ahead.
    EXPECT_EQ(files_.Write(opened.handle, Bytes("XY")), kOk);
    // Keeps the "X" and drops the "Y" with all that follows.
    EXPECT_EQ(files_.Truncate(opened.handle, static_cast<std::int64_t>(c.cut + 1)), kOk);
    std::int64_t size = 0;
    EXPECT_EQ(files_.Size(opened.handle, &size), kOk);
    EXPECT_EQ(size, static_cast<std::int64_t>(c.cut + 1));
    // Writing "XY" ended at cut + 2, one byte past the new end. The seek puts the "!" directly
    // behind the "X".
    EXPECT_EQ(files_.Seek(opened.handle, static_cast<std::int64_t>(c.cut + 1)), kOk);
    EXPECT_EQ(files_.Write(opened.handle, Bytes("!")), kOk);
    EXPECT_EQ(files_.Close(opened.handle), kOk);
    // For the first case, a cut of 3, this is "aaaX!".
    EXPECT_EQ(Contents(L"OUT.MES"), expected.substr(0, c.cut) + "X!");
  }
  // The spellings out.mes, OUT.MES and out.MES all led to one file, stored in upper case.
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"OUT.MES"});
}

TEST_F(Win32FileSystemTest, FailedOpens) {
  MakeDir(L"dir");
  MakeFile(L"file", "f");
  // The added 1 is the backslash between the directory and the name.
  const std::size_t full = root_.size() + 1;  // the bytes of a full path before a name here
  // A full path one byte longer than the longest path names no file, whatever the host takes.
  const std::string too_long(static_cast<std::size_t>(kMaxPath) + 1 - full, 'L');
  const struct {
    std::string name;
    OpenMode mode;
    int failure;
  } cases[] = {
      {too_long, OpenMode::kCreate, kPathNotFound},
      {"a*b", OpenMode::kCreate, kPathNotFound},
      {"a?b", OpenMode::kCreate, kPathNotFound},
      {"a<b", OpenMode::kCreate, kPathNotFound},
      {"a>b", OpenMode::kCreate, kPathNotFound},
      {"a|b", OpenMode::kCreate, kPathNotFound},
      {"a\"b", OpenMode::kCreate, kPathNotFound},
      {"ab:c", OpenMode::kCreate, kPathNotFound},
      {std::string("a\0b", 3), OpenMode::kCreate, kPathNotFound},
      {"\x81", OpenMode::kCreate, kPathNotFound},      // a lead byte alone
      {"\x85\x40", OpenMode::kCreate, kPathNotFound},  // no character of code page 932
  };
  for (const auto& c : cases) {
    const OpenResult opened = files_.Open(Bytes(c.name), c.mode);
    EXPECT_EQ(opened.failure, c.failure) << c.name << " " << static_cast<int>(c.mode);
    EXPECT_EQ(opened.handle, kNoHandle) << c.name;
  }
  // A refused create must leave nothing behind. On NTFS, for one, "ab:c" handed straight to
  // Windows would make a file "ab" with a stream "c".
  EXPECT_EQ(Entries(), (std::vector<std::wstring>{L"dir", L"file"}));

  // A name far past the short form's length is made; the file may then be opened as often
  // as there are slots.
  MakeDir(LongForm(std::wstring(200, L'D')));
  // 401 characters below the test's directory, though each part stays within the 255 that Windows
  // file systems commonly allow for one name.
  const std::string longest = std::string(200, 'D') + "\\" + std::string(200, 'L');
  const OpenResult made = files_.Open(Bytes(longest), OpenMode::kCreate);
  ASSERT_EQ(made.failure, kOk);
  std::vector<FileHandle> handles{made.handle};
  // Starts at 1 because the handle from the create already takes a slot. After 15 more opens all
  // 16 are in use, and the next open fails even though its file exists.
  for (int i = 1; i < 16; ++i) {
    const OpenResult opened = files_.Open(Bytes(longest), OpenMode::kRead);
    ASSERT_EQ(opened.failure, kOk) << i;
    handles.push_back(opened.handle);
  }
  EXPECT_EQ(files_.Open(Bytes("file"), OpenMode::kRead).failure, kTooManyOpenFiles);
  EXPECT_EQ(files_.Close(handles.back()), kOk);
  const OpenResult again = files_.Open(Bytes("file"), OpenMode::kRead);
  EXPECT_EQ(again.failure, kOk);
  // Replaces the handle just closed, so that the loop below closes each open handle exactly once.
  handles.back() = again.handle;
  for (const FileHandle handle : handles) EXPECT_EQ(files_.Close(handle), kOk);
  // The handle was closed in the loop, so a second close must be refused.
  EXPECT_EQ(files_.Close(handles.front()), kFileNotOpen);
}

TEST_F(Win32FileSystemTest, ReadOnlyFileIsNotDeleted) {
  MakeFile(L"ro.mes", "x");
  ASSERT_TRUE(SetFileAttributesW(L"ro.mes", FILE_ATTRIBUTE_READONLY));
  // The refusal has its own failure code, and the listing below shows that the file is still
  // there.
  EXPECT_EQ(files_.Delete(Bytes("ro.mes")), kAccessDenied);
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"ro.mes"});
}

TEST_F(Win32FileSystemTest, IdentityTellsOneFileFromAnother) {
  MakeDir(L"sub");
  MakeFile(L"one.log", "1");
  MakeFile(L"two.log", "2");
  // A hard link is a second name for the same file, in another folder here. Comparing names, even
  // full ones, would take the two for different files.
  ASSERT_TRUE(CreateHardLinkW(L"sub\\link.log", L"one.log", nullptr));
  const FileIdentity one = files_.IdentityOf(Bytes("one.log"));
  ASSERT_TRUE(one.known);
  for (const char* same : {"ONE.LOG", "sub\\..\\one.log", "sub\\link.log"}) {
    EXPECT_TRUE(files_.IdentityOf(Bytes(same)).SameFileAs(one)) << same;
  }
  const OpenResult opened = files_.Open(Bytes("SUB\\LINK.LOG"), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  // An identity taken from an open handle must match one taken by name.
  EXPECT_TRUE(files_.Identity(opened.handle).SameFileAs(one));
  EXPECT_EQ(files_.Close(opened.handle), kOk);

  // Directories have an identity too, so "known" alone does not mean that a name is a file's.
  const FileIdentity sub = files_.IdentityOf(Bytes("sub"));
  EXPECT_TRUE(sub.known);
  EXPECT_FALSE(sub.SameFileAs(one));
  EXPECT_FALSE(files_.IdentityOf(Bytes("two.log")).SameFileAs(one));
}

TEST_F(Win32FileSystemTest, CurrentDirectoryIsWindowsOwnUpperCased) {
  // 表 (95h 5Ch) holds a "\" as its second byte, ッ (83h 62h) a small "b": neither changes.
  ASSERT_TRUE(CreateDirectoryW(L"sub", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L"sub\\表ッx", nullptr));
  std::string root;  // the temporary directory below its drive, as the test spells it
  // Starts at 2 to skip the drive letter and its colon.
  for (std::size_t i = 2; i < root_.size(); ++i) {
    // The cast to char below keeps only the low byte, which is right for ASCII alone.
    ASSERT_LT(root_[i], 0x80) << "the temporary directory's name is not ASCII";
    const char byte = static_cast<char>(root_[i]);
    root += byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
  }
  // The last row expects drive C as well, so the temporary directory has to be on that drive.
  const struct {
    std::wstring directory;
    std::uint8_t drive;
    std::string path;
  } cases[] = {
      {L"c:\\", 'C', "\\"},
      {L"c:\\windows", 'C', "\\WINDOWS"},
      {root_ + L"\\sub\\表ッx", 'C', root + Str(Sjis<"\\SUB\\表ッX">())},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetCurrentDirectoryW(c.directory.c_str()));
    const DosDirectory current = files_.CurrentDirectory();
    EXPECT_EQ(current.drive, c.drive);
    EXPECT_EQ(Str(current.path), c.path);
  }
  // Names relative to it lead there.
  const OpenResult made = files_.Open(Bytes("new.log"), OpenMode::kCreate);
  ASSERT_EQ(made.failure, kOk);
  EXPECT_EQ(files_.Close(made.handle), kOk);
  // Entries() below takes a name relative to the test's directory, so the current directory has to
  // be back there.
  SetCurrentDirectoryW(root_.c_str());
  EXPECT_EQ(Entries(L"sub\\表ッx"), std::vector<std::wstring>{L"NEW.LOG"});
}

TEST_F(Win32FileSystemTest, NamesPastTheShortFormsLength) {
  // Below two folders of 120 characters every full name is longer than 260 characters,
  // which Windows takes in the long form only.
  const std::wstring deep = std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e');
  // CreateDirectoryW makes one level at a time, so the outer folder comes first.
  MakeDir(LongForm(std::wstring(120, L'd')));
  MakeDir(LongForm(deep));
  const std::string dos = std::string(120, 'd') + "\\" + std::string(120, 'e');
  // Guards the premise of the test. The two folders and the backslash between them take 241
  // characters, so the test's directory must have at least 19 for the sum to pass 260.
  ASSERT_GT(root_.size() + 1 + dos.size(), 260u);
  const auto in_deep = [&](const char* name) { return dos + "\\" + name; };

  const OpenResult made = files_.Open(Bytes(in_deep("hp.log")), OpenMode::kCreate);
  ASSERT_EQ(made.failure, kOk);
  EXPECT_EQ(files_.Write(made.handle, Bytes("log")), kOk);
  // Taken from the open handle and compared further down with the identity found by name after the
  // file was closed.
  const FileIdentity written = files_.Identity(made.handle);
  EXPECT_EQ(files_.Close(made.handle), kOk);
  EXPECT_EQ(Contents(LongForm(deep + L"\\HP.LOG")), "log");

  EXPECT_EQ(files_.Kind(Bytes(in_deep("HP.LOG"))), EntryKind::kFile);
  EXPECT_EQ(files_.Kind(Bytes(dos)), EntryKind::kDirectory);
  std::int64_t size = -1;
  EXPECT_EQ(files_.SizeOf(Bytes(in_deep("Hp.Log")), &size), kOk);
  EXPECT_EQ(size, 3);
  EXPECT_TRUE(written.known);
  EXPECT_TRUE(files_.IdentityOf(Bytes(in_deep("hp.log"))).SameFileAs(written));

  files_.LockFile(Bytes(in_deep("hp.log")));
  const OpenResult opened = files_.Open(Bytes(in_deep("HP.LOG")), OpenMode::kUpdate);
  ASSERT_EQ(opened.failure, kOk);
  // Reading to the end leaves the position there, so the "!" that follows is appended and gives
  // "log!".
  EXPECT_EQ(ReadAll(files_, opened.handle), "log");
  EXPECT_EQ(files_.Write(opened.handle, Bytes("!")), kOk);
  EXPECT_EQ(files_.Close(opened.handle), kOk);
  files_.UnlockFile();

  EXPECT_EQ(files_.Rename(Bytes(in_deep("HP.LOG")), Bytes(in_deep("hp.bak"))), kOk);
  EXPECT_EQ(Contents(LongForm(deep + L"\\HP.BAK")), "log!");
  // Names as the short form reads them: the closing dot dropped, and a device's name,
  // which there would be the device, is no file's.
  const OpenResult dotted = files_.Open(Bytes(in_deep("x.")), OpenMode::kCreate);
  ASSERT_EQ(dotted.failure, kOk);
  EXPECT_EQ(files_.Close(dotted.handle), kOk);
  EXPECT_EQ(files_.Open(Bytes(in_deep("nul")), OpenMode::kCreate).failure, kPathNotFound);
  // The "x." was stored as "X", and the refused "nul" left no entry.
  EXPECT_EQ(Entries(LongForm(deep)), (std::vector<std::wstring>{L"HP.BAK", L"X"}));

  EXPECT_EQ(files_.Delete(Bytes(in_deep("HP.BAK"))), kOk);
  EXPECT_EQ(files_.Delete(Bytes(in_deep("X"))), kOk);
  EXPECT_EQ(files_.Delete(Bytes(in_deep("X"))), kFileNotFound);
  EXPECT_TRUE(Entries(LongForm(deep)).empty());
}

TEST_F(Win32FileSystemTest, CurrentFolderWithoutDosNameIsADriveOfItsOwn) {
  // José has no exact form in code page 932; logs, below it, keeps its name.
  const std::wstring jose = L"Jos\u00E9";
  MakeDir(jose);
  MakeDir(jose + L"\\logs");
  MakeDir(jose + L"\\logs\\\uD55C\uAD6D\uC5B4");  // 한국어
  MakeFile(jose + L"\\logs\\hp.log", "log");
  MakeFile(L"top.log", "top");
  // Bit 0 stands for A:, bit 1 for B: and so on. With C: and D: in use, bits 2 and 3 are set and
  // the search below stops at E.
  const DWORD drives = GetLogicalDrives();
  std::uint8_t own = 'C';  // the lowest letter from C: that Windows does not use
  while ((drives & (DWORD{1} << (own - 'A'))) != 0) ++own;
  // A file of the fixture's directory (ASCII) by its DOS path on Windows' own drive.
  std::string top;
  for (const wchar_t unit : root_) {
    top += static_cast<char>(UpperByte(static_cast<std::uint8_t>(unit)));
  }
  top += "\\TOP.LOG";

  ASSERT_TRUE(SetCurrentDirectoryW((root_ + L"\\" + jose + L"\\logs").c_str()));
  const DosDirectory current = files_.CurrentDirectory();
  EXPECT_EQ(current.drive, own);
  // The folder without a DOS name is the root of the drive, so only the part below it shows in the
  // path.
  EXPECT_EQ(Str(current.path), "\\LOGS");
  // Relative names and the drive's own names lead into the folder; ".." stays at its root.
  const OpenResult opened = files_.Open(Bytes("HP.LOG"), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_EQ(ReadAll(files_, opened.handle), "log");
  EXPECT_EQ(files_.Close(opened.handle), kOk);
  // The current folder is \LOGS. One ".." leads to the root, the second has nowhere further to go,
  // so the first three files all land in the folder without a DOS name. The fourth, given with its
  // drive letter, lands in logs.
  for (const std::string& name :
       {std::string("..\\up.mes"), std::string("\\root.mes"), std::string("..\\..\\above.mes"),
        std::string(1, static_cast<char>(own)) + ":\\LOGS\\new.mes"}) {
    const OpenResult made = files_.Open(Bytes(name), OpenMode::kCreate);
    ASSERT_EQ(made.failure, kOk) << name;
    EXPECT_EQ(files_.Close(made.handle), kOk);
  }
  EXPECT_EQ(files_.Kind(Bytes("\\")), EntryKind::kDirectory);
  EXPECT_EQ(files_.Kind(Bytes("..\\UP.MES")), EntryKind::kFile);
  // Finds new.mes by its bare name, which shows that the create with the drive letter and this
  // relative name meet in the same folder.
  EXPECT_EQ(files_.Rename(Bytes("new.mes"), Bytes("new.bak")), kOk);
  EXPECT_EQ(files_.Delete(Bytes("NEW.BAK")), kOk);
  EXPECT_GE(files_.DriveFreeBytes(DriveNumber(own)), 0);
  // Windows' own drives keep their names.
  EXPECT_EQ(files_.Kind(Bytes(top)), EntryKind::kFile);
  // Both names lie below the test's directory, but their DOS drives differ, and that decides: the
  // rename is refused.
  EXPECT_EQ(files_.Rename(Bytes("hp.log"), Bytes(top.substr(0, top.size() - 3) + "BAK")),
            kNotSameDevice);

  // The deepest folder without a DOS name is the root.
  ASSERT_TRUE(SetCurrentDirectoryW(L"\uD55C\uAD6D\uC5B4"));
  EXPECT_EQ(files_.CurrentDirectory().drive, own);
  EXPECT_EQ(Str(files_.CurrentDirectory().path), "\\");
  const OpenResult made = files_.Open(Bytes("hp.mes"), OpenMode::kCreate);
  ASSERT_EQ(made.failure, kOk);
  EXPECT_EQ(files_.Close(made.handle), kOk);

  ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
  // Folders and files made by Windows' own calls keep their lower case, while names created
  // through the file system are in upper case.
  EXPECT_EQ(Entries(jose),
            (std::vector<std::wstring>{L"ABOVE.MES", L"ROOT.MES", L"UP.MES", L"logs"}));
  // The hp.log still here shows that the refused rename left its source alone. The file new.mes is
  // gone because it was renamed and then deleted.
  EXPECT_EQ(Entries(jose + L"\\logs"),
            (std::vector<std::wstring>{L"hp.log", L"\uD55C\uAD6D\uC5B4"}));
  EXPECT_EQ(Entries(jose + L"\\logs\\\uD55C\uAD6D\uC5B4"), std::vector<std::wstring>{L"HP.MES"});
}

TEST_F(Win32FileSystemTest, JapaneseNamesAreWindowsOwn) {
  // A name that ends in 5Ch, the second byte of 表, is a file's name, not a directory's.
  const OpenResult file = files_.Open(Sjis<"表">(), OpenMode::kCreate);
  ASSERT_EQ(file.failure, kOk);
  EXPECT_EQ(files_.Close(file.handle), kOk);
  EXPECT_EQ(Entries(), std::vector<std::wstring>{L"表"});
  EXPECT_EQ(files_.Delete(Sjis<"表">()), kOk);
  // Possible only because the file of the same name was deleted just before, as a folder and a
  // file cannot share a name.
  ASSERT_TRUE(CreateDirectoryW(L"表", nullptr));
  // In bytes the name begins 95h 5Ch 5Ch: the first 5Ch belongs to the character, and only the
  // second separates folder and file.
  const ByteView name = Sjis<"表\\日本語.log">();
  const OpenResult made = files_.Open(name, OpenMode::kCreate);
  ASSERT_EQ(made.failure, kOk);
  EXPECT_EQ(files_.Write(made.handle, Sjis<"日本語">()), kOk);
  EXPECT_EQ(files_.Close(made.handle), kOk);
  // Only the ASCII letters of the extension change; the double-byte characters stay as they were
  // given.
  EXPECT_EQ(Entries(L"表"), std::vector<std::wstring>{L"日本語.LOG"});
  EXPECT_EQ(files_.Kind(Sjis<"表\\日本語.LOG">()), EntryKind::kFile);
  const OpenResult opened = files_.Open(Sjis<"表\\日本語.LOG">(), OpenMode::kRead);
  ASSERT_EQ(opened.failure, kOk);
  EXPECT_EQ(ReadAll(files_, opened.handle), Str(Sjis<"日本語">()));
  EXPECT_EQ(files_.Close(opened.handle), kOk);
  EXPECT_EQ(files_.Rename(Sjis<"表\\日本語.LOG">(), Sjis<"表\\ログ.MES">()), kOk);
  EXPECT_EQ(Entries(L"表"), std::vector<std::wstring>{L"ログ.MES"});
  EXPECT_EQ(files_.Delete(Sjis<"表\\ログ.mes">()), kOk);
  EXPECT_TRUE(Entries(L"表").empty());
}

// Sets a standard handle for the length of a scope.
class ScopedStandardHandle {
 public:
  // The old handle is read while the members are initialized, before the body replaces it. The
  // class does not close either handle: whoever made the new one closes it after the scope has
  // ended.
  ScopedStandardHandle(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~ScopedStandardHandle() { SetStdHandle(which_, saved_); }

 private:
  DWORD which_;
  HANDLE saved_;
};

TEST_F(Win32FileSystemTest, EmptyNameIsTheStandardInputOrOutputAndStaysOpen) {
  // The standard output redirected to a disk file gathers like any disk file.
  const HANDLE out = CreateFileW(L"stdout.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  {
    // The inner scope puts the former standard output back before the file's handle is closed
    // below, so the process is not left with a closed one.
    const ScopedStandardHandle redirected(STD_OUTPUT_HANDLE, out);
    const OpenResult opened = files_.Open(Bytes(""), OpenMode::kCreate);
    ASSERT_EQ(opened.failure, kOk);
    EXPECT_FALSE(opened.device);
    EXPECT_EQ(files_.Write(opened.handle, Bytes("hello")), kOk);
    // The standard output has no known identity here, even though it is a disk file this time.
    EXPECT_FALSE(files_.Identity(opened.handle).known);
    EXPECT_EQ(files_.Close(opened.handle), kOk);
  }
  DWORD took = 0;
  // The "!" follows "hello" only if Close wrote out the gathered bytes and left the handle open.
  EXPECT_TRUE(WriteFile(out, "!", 1, &took, nullptr)) << "the standard output stays open";
  CloseHandle(out);
  EXPECT_EQ(Contents(L"stdout.txt"), "hello!");

  // A pipe is a device: each write reaches it at once, and its end is the end of the input.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  {
    const ScopedStandardHandle redirected(STD_OUTPUT_HANDLE, write_end);
    const OpenResult opened = files_.Open(Bytes(""), OpenMode::kCreate);
    ASSERT_EQ(opened.failure, kOk);
    EXPECT_TRUE(opened.device);
    EXPECT_EQ(files_.Write(opened.handle, Bytes("now")), kOk);
    std::span<std::uint8_t> room;
    // The room works for a device as it does for a file: ask with 0, fill it, then hand on the
    // count.
    ASSERT_EQ(files_.WriteRoom(opened.handle, 0, &room, nullptr), kOk);
    room[0] = '+';
    ASSERT_EQ(files_.WriteRoom(opened.handle, 1, &room, nullptr), kOk);
    DWORD waiting = 0;
    // PeekNamedPipe counts the bytes without taking them out, so they are still there for the read
    // below. "now" and "+" make 4.
    EXPECT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 4u);
    EXPECT_EQ(files_.Close(opened.handle), kOk);
  }
  // A pipe ends only when its last write handle is closed, and the file system's Close leaves the
  // standard output open. Without this call ReadAll below would wait for ever.
  CloseHandle(write_end);
  {
    const ScopedStandardHandle redirected(STD_INPUT_HANDLE, read_end);
    const OpenResult opened = files_.Open(Bytes(""), OpenMode::kRead);
    ASSERT_EQ(opened.failure, kOk);
    EXPECT_TRUE(opened.device);
    EXPECT_EQ(ReadAll(files_, opened.handle), "now+");
    EXPECT_EQ(files_.Close(opened.handle), kOk);
  }
  CloseHandle(read_end);
}

TEST_F(Win32FileSystemTest, LockWaitsForTheHolderAndLeavesTheBytesFree) {
  MakeFile(L"hp.log", "log");
  files_.LockFile(Bytes("HP.LOG"));
  // The holder reads and writes the file as ever.
  const OpenResult opened = files_.Open(Bytes("hp.log"), OpenMode::kUpdate);
  ASSERT_EQ(opened.failure, kOk);
  // Locked ranges on Windows bind other handles of the same process too. Reading and writing
  // through a second handle would fail if the lock covered the file's own bytes.
  EXPECT_EQ(ReadAll(files_, opened.handle), "log");
  EXPECT_EQ(files_.Write(opened.handle, Bytes("!")), kOk);
  EXPECT_EQ(files_.Close(opened.handle), kOk);
  EXPECT_EQ(Contents(L"hp.log"), "log!");

  // Atomic because the waiting thread sets it while this one reads it.
  std::atomic<bool> locked{false};
  // A second file system object takes the part of another holder, with a lock of its own.
  Win32FileSystem other;
  std::thread waiter([&] {
    other.LockFile(Bytes("hp.log"));
    locked = true;
  });
  // Gives the thread time to reach LockFile. If the lock did not hold, the flag would normally be
  // set by then.
  Sleep(300);
  EXPECT_FALSE(locked) << "the lock is held";
  // Has to come before the join: the thread cannot finish while the lock is held, and the test
  // would hang.
  files_.UnlockFile();
  waiter.join();
  EXPECT_TRUE(locked);
  other.UnlockFile();

  other.LockFile(Bytes("missing.log"));  // nothing to lock: returns at once
  // Unlocking must also be accepted after a LockFile that found nothing to lock.
  other.UnlockFile();
}

}  // namespace
}  // namespace torvex
