#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::Str;

// ソ and 表 end in 5Ch; デ ends in 66h, the letter "f".
const std::string kSo = "\x83\x5c";
const std::string kHyo = "\x95\x5c";
const std::string kDe = "\x83\x66";

TEST(ExpandPathTest, ResolvesAgainstTheCurrentDirectory) {
  DosDirectory current;
  current.drive = 'C';
  current.path = "\\LOGS\\JUNE";
  const struct {
    std::string path, expected;
  } cases[] = {
      {"hp.log", "C:\\LOGS\\JUNE\\HP.LOG"},
      {"", "C:\\LOGS\\JUNE"},
      {".", "C:\\LOGS\\JUNE"},
      {"\\", "C:\\"},
      {"..\\may\\x.log", "C:\\LOGS\\MAY\\X.LOG"},
      {".\\a\\.\\b", "C:\\LOGS\\JUNE\\A\\B"},
      {"..\\..\\..\\..\\b", "C:\\B"},  // ".." at the root stays at the root
      {"\\..\\a\\..\\..\\c", "C:\\C"},
      {"a/b\\c/d.txt", "C:\\LOGS\\JUNE\\A\\B\\C\\D.TXT"},  // "/" separates too
      {"\\\\a\\\\\\b//c\\", "C:\\A\\B\\C"},                // empty components are dropped
      {"c:x", "C:\\LOGS\\JUNE\\X"},                        // the current drive, relative
      {"d:x\\y", "D:\\X\\Y"},                              // another drive: from its root
      {"D:", "D:\\"},
      {"a:\\Id.Lst", "A:\\ID.LST"},
      {"/abc", "C:\\ABC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ExpandPath(Bytes(c.path), current)), c.expected) << c.path;
  }
}

TEST(ExpandPathTest, DoubleByteCharactersStayWhole) {
  const DosDirectory root;  // C:\ .
  const struct {
    std::string path, expected;
  } cases[] = {
      // A 5Ch second byte does not separate, at the end of a name or inside it.
      {"\\" + kSo + "\\x", "C:\\" + kSo + "\\X"},
      {"\\" + kSo, "C:\\" + kSo},
      {"\\" + kSo + "x\\" + kHyo, "C:\\" + kSo + "X\\" + kHyo},
      {"\\" + kSo + "\\..\\y", "C:\\Y"},
      {kHyo + "\\" + kHyo, "C:\\" + kHyo + "\\" + kHyo},
      {"\\\xe0\x5c"
       "b",
       "C:\\\xe0\x5c"
       "B"},  // E0h leads too
      // A small letter as a second byte stays; single-byte letters around it go up.
      {"\\" + kDe + "ata", "C:\\" + kDe + "ATA"},
      {"\x82\xa0"
       "a\\b",
       "C:\\\x82\xa0"
       "A\\B"},
      // Half-width katakana (A0h-DFh) are single bytes: the "\" after one separates.
      {"\\\xb1\\x", "C:\\\xb1\\X"},
      {"\\\xa0\\x", "C:\\\xa0\\X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ExpandPath(Bytes(c.path), root)), c.expected) << c.path;
  }
}

// A path is kept whole as long as a host takes paths: never cut, since a cut path would name
// another file, and beyond the longest path it names no file at all.
TEST(ExpandPathTest, LongPathsStayWholeUpToTheLongestPath) {
  const DosDirectory root;
  const std::string name(200, 'a');
  EXPECT_EQ(Str(ExpandPath(Bytes("\\" + name + "\\" + name + ".log"), root)),
            "C:\\" + std::string(200, 'A') + "\\" + std::string(200, 'A') + ".LOG");
  // The longest full path, and one byte more.
  const std::string longest(kMaxPath - 3, 'x');
  EXPECT_EQ(ExpandPath(Bytes("\\" + longest), root).length(), kMaxPath);
  const PathText too_long = ExpandPath(Bytes("\\" + longest + "y"), root);
  EXPECT_EQ(Str(too_long), "C:\\?");
  EXPECT_FALSE(IsValidFullPath(too_long.view()));
  // The limit holds for the result: ".." can bring a long path back under it; but a text
  // longer than a path was cut on its way and names nothing, whatever it would expand to.
  EXPECT_EQ(Str(ExpandPath(Bytes(longest + "\\" + longest + "\\..\\..\\ok"), root)), "C:\\?");
  EXPECT_EQ(Str(ExpandPath(Bytes(std::string(2000, 'x') + "\\..\\ok"), root)), "C:\\OK");
  // Below a current directory of 200 bytes, relative names resolve as anywhere else.
  DosDirectory deep;
  const std::string part(49, 'D');
  deep.path = PathText(std::string_view("\\" + part + "\\" + part + "\\" + part + "\\" + part));
  ASSERT_EQ(deep.path.length(), 200);
  EXPECT_EQ(Str(ExpandPath(Bytes("new.mes"), deep)), "C:" + Str(deep.path) + "\\NEW.MES");
  EXPECT_EQ(Str(ExpandPath(Bytes("..\\up.log"), deep)),
            "C:\\" + part + "\\" + part + "\\" + part + "\\UP.LOG");
  EXPECT_EQ(Str(ExpandPath(Bytes("D:NEW.MES"), deep)), "D:\\NEW.MES");
}

TEST(ExpandPathTest, BlanksAtTheEndOfANameAreNoPartOfIt) {
  const DosDirectory root;
  EXPECT_EQ(Str(ExpandPath(Bytes("HP.LOG  "), root)), "C:\\HP.LOG");
  EXPECT_EQ(Str(ExpandPath(Bytes("A:\\LOGS \\HP .LOG "), root)), "A:\\LOGS\\HP .LOG");
  EXPECT_EQ(Str(ExpandPath(Bytes("\\  \\X"), root)), "C:\\X");
}

TEST(DosPathTest, ValidFullPaths) {
  const struct {
    std::string path;
    bool valid;
  } cases[] =
      {
          {"C:\\HP.LOG", true},     {"C:\\:HP.MES", false},  // "-O:" gives this
          {"C:\\A:B", false},       {"C:\\HP*.LOG", false}, {"C:\\HP?.LOG", false},
          {"C:\\<X>", false},       {"C:\\A\"B", false},    {"C:\\A|B", false},
          {"C:\\\x83\x7c", true},  // the "|" is the second byte of a character
          {"C:\\\x83|\x7c", false},
      };
  for (const auto& c : cases) EXPECT_EQ(IsValidFullPath(Bytes(c.path)), c.valid) << c.path;
}

TEST(DosPathTest, EndsInSeparatorSkipsSecondBytes) {
  EXPECT_TRUE(EndsInSeparator(Bytes("A:\\"), false));
  EXPECT_FALSE(EndsInSeparator(Bytes("A:"), false));
  EXPECT_TRUE(EndsInSeparator(Bytes("A:"), true));
  EXPECT_FALSE(EndsInSeparator(Bytes("A:\\" + kSo), true));
  EXPECT_TRUE(EndsInSeparator(Bytes("A:\\" + kSo + "\\"), false));
  EXPECT_FALSE(EndsInSeparator(Bytes(""), true));
  EXPECT_FALSE(EndsInSeparator(Bytes("A:\\LOG"), true));
}

TEST(DosPathTest, LastComponentStart) {
  EXPECT_EQ(LastComponentStart(Bytes("C:\\DIR\\HP.LOG")), 8);
  EXPECT_EQ(LastComponentStart(Bytes("HP.LOG")), 1);
  EXPECT_EQ(LastComponentStart(Bytes("A:HP")), 3);
  EXPECT_EQ(LastComponentStart(Bytes("a.b/c.d")), 5);
  EXPECT_EQ(LastComponentStart(Bytes("\\" + kSo + ".LOG")), 2);
  EXPECT_EQ(LastComponentStart(Bytes("C:\\")), 4);
}

TEST(SplitPathTest, DirectoryNameAndExtension) {
  const struct {
    std::string path, directory, name, extension;
  } cases[] = {
      {"C:\\DIR\\HP.LOG", "C:\\DIR\\", "HP", ".LOG"},
      {"C:\\", "C:\\", "", ""},
      {"C:\\HPLOG", "C:\\", "HPLOG", ""},
      {"C:\\A.B.C", "C:\\", "A", ".B.C"},
      {"C:\\LONGFILENAME.TEXT", "C:\\", "LONGFILE", ".TEX"},
      {"A:HP.LOG", "A:", "HP", ".LOG"},
      {"C:\\" + kSo + ".LOG", "C:\\", kSo, ".LOG"},
      {"C:\\" + kSo + "\\X", "C:\\" + kSo + "\\", "X", ""},
      {"C:\\" + std::string(300, 'D') + "\\X", "C:\\" + std::string(300, 'D') + "\\", "X", ""},
  };
  for (const auto& c : cases) {
    const SplitParts parts = SplitPath(Bytes(c.path));
    EXPECT_EQ(Str(parts.directory), c.directory) << c.path;
    EXPECT_EQ(Str(parts.name), c.name) << c.path;
    EXPECT_EQ(Str(parts.extension), c.extension) << c.path;
  }
}

// Answers Kind from a table and records the names asked about.
class KindTable final : public FileSystem {
 public:
  std::map<std::string, EntryKind> entries;
  std::vector<std::string> asked;

  EntryKind Kind(ByteView name) override {
    asked.push_back(Str(name));
    const auto found = entries.find(asked.back());
    return found == entries.end() ? EntryKind::kMissing : found->second;
  }
  OpenResult Open(ByteView, OpenMode) override { return {kFileNotFound}; }
  Failure ReadAhead(FileHandle, std::size_t, ByteView*) override { return kReadFault; }
  Failure FillReadAhead(FileHandle, std::size_t, std::size_t, ByteView*) override {
    return kReadFault;
  }
  Failure WriteRoom(FileHandle, std::size_t, std::span<std::uint8_t>*,
                    const std::size_t*) override {
    return kWriteFault;
  }
  Failure Write(FileHandle, ByteView) override { return kWriteFault; }
  Failure Size(FileHandle, std::int64_t*) override { return kReadFault; }
  Failure Seek(FileHandle, std::int64_t) override { return kReadFault; }
  Failure Truncate(FileHandle, std::int64_t) override { return kWriteFault; }
  Failure Close(FileHandle) override { return kFileNotOpen; }
  void FlushHandedOn() override {}
  DosDirectory CurrentDirectory() const override { return {}; }
  Failure Rename(ByteView, ByteView) override { return kAccessDenied; }
  Failure Delete(ByteView) override { return kAccessDenied; }
  Failure SizeOf(ByteView, std::int64_t*) override { return kFileNotFound; }
  FileIdentity IdentityOf(ByteView) override { return {}; }
  FileIdentity Identity(FileHandle) override { return {}; }
  void LockFile(ByteView) override {}
  void UnlockFile() override {}
  std::int64_t DriveFreeBytes(int) override { return -1; }
};

TEST(SearchFileTest, CurrentDirectoryFirst) {
  KindTable files;
  files.entries["TORVEX.CFG"] = EntryKind::kFile;
  files.entries["A:\\BIN\\TORVEX.CFG"] = EntryKind::kFile;
  EXPECT_EQ(Str(SearchFile(files, Bytes("TORVEX.CFG"), Bytes("A:\\BIN"))), "TORVEX.CFG");
  EXPECT_EQ(files.asked, std::vector<std::string>{"TORVEX.CFG"});
}

TEST(SearchFileTest, ListedDirectoriesInOrderSkippingDirectories) {
  KindTable files;
  const std::string found = "C:\\" + kSo + "\\TORVEX.CFG";
  files.entries["A:\\BIN\\TORVEX.CFG"] = EntryKind::kDirectory;
  files.entries[found] = EntryKind::kFile;
  files.entries["D:\\TORVEX.CFG"] = EntryKind::kFile;
  const std::string list = "A:\\BIN;;B:;C:\\ETC\\;C:\\" + kSo + ";D:\\";
  EXPECT_EQ(Str(SearchFile(files, Bytes("TORVEX.CFG"), Bytes(list))), found);
  // ":" and "\" ends take no "\"; a directory ending in ソ does.
  const std::vector<std::string> asked = {"TORVEX.CFG", "A:\\BIN\\TORVEX.CFG", "B:TORVEX.CFG",
                                          "C:\\ETC\\TORVEX.CFG", found};
  EXPECT_EQ(files.asked, asked);
}

TEST(SearchFileTest, NothingFoundIsEmpty) {
  KindTable files;
  files.entries["A:\\TORVEX.CFG"] = EntryKind::kDirectory;
  EXPECT_TRUE(SearchFile(files, Bytes("TORVEX.CFG"), Bytes("A:\\;")).empty());
  EXPECT_TRUE(SearchFile(files, Bytes("TORVEX.CFG"), Bytes("")).empty());
}

}  // namespace
}  // namespace torvex
