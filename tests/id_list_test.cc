// Loading the ID list and looking up handles, on the fake host.
#include "convert/id_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::FakeHost;
using testing::Str;

const std::string kTaro = Str(Sjis<"たろう">());
const std::string kTaroKatakana = Str(Sjis<"タロウ">());
const std::string kNotFound =
    Str(Sjis<" ＩＤファイルが見つかりません！ すべて代替ハンドルを使用します。 ">());
const std::string kFull = Str(Sjis<"ＩＤリストが上限を越えました">());

std::string file_line(const std::string& path) {
  return Str(Sjis<"［ＩＤファイル　＝　">()) + path + Str(Sjis<"　］">()) + "\r\n";
}

struct Loaded {
  FakeHost fake;
  IdList ids;
};

// Loads `list` (when given) as C:\ID.LST with IdListPath `path`.
void load(Loaded& run, const std::string& path, const std::string* list) {
  if (list != nullptr) run.fake.files.File("C:\\ID.LST") = *list;
  Settings settings;
  settings.IdListPath = PathText(std::string_view(path));
  LoadIdList(run.fake.host, settings, run.ids);
}

TEST(IdListTest, PathOfTheList) {
  const struct {
    std::string setting, shown, opened;
  } cases[] = {
      {"", "ID.LST", "C:\\ID.LST"},
      {"A:\\LISTS\\", "A:\\LISTS\\ID.LST", "A:\\LISTS\\ID.LST"},
      {"B:", "B:ID.LST", "B:\\ID.LST"},
      {"A:\\LISTS", "A:\\LISTS", "A:\\LISTS"},
      // ソ ends in 5Ch: the last byte alone makes it a directory.
      {"A:\\" + Str(Sjis<"ソ">()), "A:\\" + Str(Sjis<"ソ">()) + "ID.LST", ""},
      // Never cut: a long directory gets the whole ID.LST, and it is that file that is read.
      {"A:\\" + std::string(300, 'D') + "\\", "A:\\" + std::string(300, 'D') + "\\ID.LST",
       "A:\\" + std::string(300, 'D') + "\\ID.LST"},
  };
  for (const auto& c : cases) {
    Loaded run;
    run.fake.files.directories.insert("A:\\LISTS");
    run.fake.files.directories.insert("A:\\" + std::string(300, 'D'));
    // A file that the first 79 bytes of a long name would name is never read.
    run.fake.files.File("A:\\" + std::string(76, 'D')) = "XYZ09876 neighbour\t\r\n";
    const std::string list = "ABC01234 x\t\r\n";
    if (!c.opened.empty()) run.fake.files.File(c.opened) = list;
    load(run, c.setting, nullptr);
    const std::string expected =
        file_line(c.shown) +
        (c.opened.empty() || c.opened == "A:\\LISTS" ? kNotFound + "\r\n" : "");
    EXPECT_EQ(run.fake.console.transcript, expected) << c.setting;
    EXPECT_EQ(run.ids.IdCount, c.opened.empty() || c.opened == "A:\\LISTS" ? 0 : 1) << c.setting;
  }
}

TEST(IdListTest, EntryLines) {
  const std::string list =
      "; a comment\r\n"
      "\r\n"
      "abc00000 small letters: a comment\r\n"
      "ABC01234 " +
      kTaro +
      "\tremark\r\n"
      "ABC01235\t" +
      kTaro +
      "\t\r\n"
      "ABC01236 \t" +
      kTaro +
      "\t\r\n"  // the handle begins with the TAB
      "ABC0123 7" +
      std::string(16, 'h') +
      "\tx\r\n"  // the blank is the ID's, 7 the separator
      "ABC01238 no tab at all\r\n"
      "ABC01239 " +
      std::string(20, 'k') +
      "\r\n"           // no TAB: cut to 16
      "SHORT 123\r\n"  // 9 bytes: no handle column
      "ABC01240 " +
      Str(Sjis<"ハ">()) +
      "\r\n"
      "ABC01241 " +
      std::string(22, 'm') +
      "\r\n"  // 31 bytes before the CR
      "ABC01242 " +
      std::string(23, 'n') +
      "\r\n"                                     // 32
      "ABC01243 lone CR\rABC01244 ab\tc\tx\r\n"  // a CR alone ends a line too
      "ABC01234 " +
      kTaroKatakana + "\t\r\n";  // the same ID again
  const struct {
    const char* id;
    std::string handle;
  } entries[] = {
      {"ABC01234", kTaro},
      {"ABC01235", kTaro},
      {"ABC01236", "\t" + kTaro},
      {"ABC0123 ", std::string(16, 'h')},
      {"ABC01238", "no tab at all"},
      {"ABC01239", std::string(16, 'k')},
      {"ABC01240", Str(Sjis<"ハ">())},
      {"ABC01241", std::string(16, 'm')},
      {"ABC01242", std::string(16, 'n')},
      {"ABC01243", "lone CR"},
      {"ABC01244", "ab"},
      {"ABC01234", kTaroKatakana},
  };
  constexpr int kEntries = sizeof entries / sizeof entries[0];
  // Read a byte at a time, in small views and whole: a line is found alike wherever the
  // host's read-ahead ends.
  for (const std::size_t window : {std::size_t{1}, std::size_t{61}, std::size_t{65536}}) {
    Loaded run;
    run.fake.files.read_window = window;
    load(run, "", &list);
    ASSERT_EQ(run.ids.IdCount, kEntries) << window;
    for (int i = 0; i < kEntries; ++i) {
      EXPECT_EQ(Str(run.ids.IdTable[i].Id), entries[i].id) << i << " " << window;
      EXPECT_EQ(Str(run.ids.IdTable[i].Handle), entries[i].handle) << i << " " << window;
    }
    EXPECT_EQ(run.fake.console.transcript, file_line("ID.LST"));
  }
}

TEST(IdListTest, EmptyAndCommentOnlyListsLoadNothingQuietly) {
  for (const std::string& list : {std::string(), std::string("; only\r\n\r\n1 digit\r\n"),
                                  std::string("\x1a"
                                              "ABC01234 x\t\r\n")}) {
    Loaded run;
    load(run, "", &list);
    EXPECT_EQ(run.ids.IdCount, 0);
    EXPECT_EQ(run.fake.console.transcript, file_line("ID.LST"));
  }
}

TEST(IdListTest, TheTableHoldsTwoThousandEntries) {
  for (const int lines : {1999, 2000, 2500}) {
    std::string list;
    for (int i = 0; i < lines; ++i) list += "ID" + std::to_string(100000 + i) + " h\t\r\n";
    Loaded run;
    load(run, "", &list);
    EXPECT_EQ(run.ids.IdCount, std::min(lines, 2000));
    EXPECT_EQ(run.fake.console.transcript,
              file_line("ID.LST") + (lines >= 2000 ? kFull + "\r\n" : ""))
        << lines;
    EXPECT_EQ(Str(run.ids.IdTable[1999].Id), lines >= 2000 ? "ID101999" : "");
  }
}

// The list of the look-up tests, loaded once: the same ID twice, and a 16-byte handle.
const IdList& look_up_list() {
  static const std::unique_ptr<Loaded> run = [] {
    auto loaded = std::make_unique<Loaded>();
    const std::string list = "ABC01234 " + kTaro + "\t\r\n" + "LONG0001 " + std::string(16, 'L') +
                             "\t\r\n" + "ABC01234 " + kTaroKatakana + "\t\r\n";
    load(*loaded, "", &list);
    return loaded;
  }();
  return run->ids;
}

TEST(IdListTest, LookUpFillsEighteenBytes) {
  const struct {
    const char* id;
    const char* substitute;
    std::string handle;
    bool listed;
  } cases[] = {
      {"ABC01234", "", kTaroKatakana + std::string(12, ' '), true},  // the later entry wins
      {"LONG0001", "", std::string(16, 'L') + "  ", true},
      {"abc01234", "", std::string(18, ' '), false},
      {"ABC0123", "Nanashi", "Nanashi" + std::string(11, ' '), false},
      {"XYZ99999", "twenty-bytes-handle!", "twenty-bytes-handl", false},
      {"", "", std::string(18, ' '), false},
  };
  for (const auto& c : cases) {
    BoundedText<kHandleFieldWidth> field = "left over";
    EXPECT_EQ(LookUpHandle(look_up_list(), BoundedText<8>(c.id), Text(c.substitute), field),
              c.listed)
        << c.id;
    EXPECT_EQ(Str(field), c.handle) << c.id;
  }
}

TEST(IdListTest, LookUpInAFullTableFindsEveryEntryAndTheLastOfTwins) {
  std::string list;
  for (int i = 0; i < 1999; ++i) {
    list += "ID" + std::to_string(100000 + i) + " h" + std::to_string(i) + "\t\r\n";
  }
  list += "ID100007 twin\t\r\n";  // entry 2000 repeats an ID
  Loaded run;
  load(run, "", &list);
  ASSERT_EQ(run.ids.IdCount, 2000);
  for (int i = 0; i < 1999; ++i) {
    const std::string id = "ID" + std::to_string(100000 + i);
    BoundedText<kHandleFieldWidth> field;
    const std::string expected = i == 7 ? "twin" : "h" + std::to_string(i);
    ASSERT_TRUE(LookUpHandle(run.ids, BoundedText<8>(std::string_view(id)), Text(), field)) << id;
    ASSERT_EQ(Str(field), expected + std::string(18 - expected.size(), ' '));
  }
  BoundedText<kHandleFieldWidth> field;
  EXPECT_FALSE(LookUpHandle(run.ids, BoundedText<8>("ID102000"), Text(), field));
}

}  // namespace
}  // namespace torvex
