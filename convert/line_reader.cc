#include "convert/line_reader.h"

#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

// A home-party title line: ☆, a blank, ＨＰ.
constexpr auto kHomePartyMark = Sjis<"☆ ＨＰ">();
// The first line of a GO list.
constexpr auto kGoListHeader = Sjis<"＜＜　ＧＯコマンド　＞＞  (HP)">();
constexpr char kRoomLabel[] = "  MES(99):";

// "- ", the ID of columns 10 to 17, the room label, the title from column 19, the date.
Text home_party_title_line(const Text& line, const BoundedText<8>& LogDate) {
  return Join("- ", SubText(line, 10, 8), kRoomLabel, SubText(line, 19, kMaxText), " ", LogDate,
              " -");
}

// An entry names a home party: "：" first at column 1, a capital at 3, a digit at 10.
bool is_go_list_entry(const Text& line) {
  return FindText(kFullWidthColon, line.view()) == 1 && ByteInRange(line, 3, 'A', 'Z') &&
         IsDigitAt(line, 10);
}

// The list ends at the line that follows it, which begins with digits.
bool ends_go_list(const Text& line) { return IsDigitAt(line, 1) && IsDigitAt(line, 2); }

// Drops the lines of a GO list, writing a title line for each entry; true when the list
// ended at a line that is to be handled next, false when it ran to the end of the input.
bool consume_go_list(LineState& s, TextFile& InFile, TextFile& OutFile) {
  for (;;) {
    InFile.ReadLine(s.CurLine());
    if (is_go_list_entry(s.CurLine())) {
      const Text id = SubText(s.CurLine(), 3, 8);
      // The title stands two lines below the entry; the line between is not looked at.
      InFile.ReadLine(s.CurLine());
      InFile.ReadLine(s.CurLine());
      s.RoomTitle = RoomTitleLine(id, s.CurLine(), s.LogDate);
      OutFile.WriteLine(s.RoomTitle);
    }
    if (ends_go_list(s.CurLine())) return true;
    if (InFile.AtEnd()) return false;
  }
}

}  // namespace

Text RoomTitleLine(const Text& id, const Text& title, const BoundedText<8>& LogDate) {
  return Join("- ", id, kRoomLabel, FilledOut(title, kRoomTitleWidth), " ", LogDate, " -");
}

ByteView ProgramTitleLine() {
  static constexpr auto kLine =
      Sjis<"- TORVEX  MES(99):HP→会議室形式変換プログラム Ver 1.00 [01/Jun/94] -">();
  return kLine;
}

bool ReadNextLine(LineState& s, TextFile& InFile, TextFile& OutFile) {
  s.ShiftLines();
  s.PrevUpperReadNew = s.CurUpperReadNew;
  bool delivered = !InFile.AtEnd();
  ReadCurLine(s, InFile);
  ++s.LinesRead;

  if (s.LinesRead == 1) {
    // A log converted before names the program on its first line and gets no second one.
    if (FindText("TORVEX", s.CurLine()) != 0) s.DummyTitlesOff = true;
    if (!s.DummyTitlesOff) OutFile.WriteLine(ProgramTitleLine());
  }

  // Both marks begin with the lead byte 81h: a line without one holds neither.
  if ((s.CurLineHolds & kHoldsLead81) == 0) return delivered;

  if (FindText(kHomePartyMark, s.CurLine().view()) != 0) {
    OutFile.WriteLine(home_party_title_line(s.CurLine(), s.LogDate));
    // The title line stands in its place; as the last line it stays in CurLine, consumed.
    if (InFile.AtEnd()) {
      delivered = false;
    } else {
      ReadCurLine(s, InFile);
    }
  }

  if (FindText(kGoListHeader, s.CurLine().view()) != 0) {
    delivered = consume_go_list(s, InFile, OutFile);
    s.CurLineHolds = kTestedBytes.FoundIn(s.CurLine().view());
  }
  return delivered;
}

}  // namespace torvex
