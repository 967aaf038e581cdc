#include "convert/forum_framing.h"

#include <cstring>

#include "convert/line_reader.h"
#include "convert/message_header.h"
#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

// The line upper-cased, every blank removed wherever it stands.
Text upper_without_blanks(const Text& line) {
  Text upper;
  std::uint8_t* out = upper.storage();
  int length = 0;
  for (int k = 1; k <= line.length(); ++k) {
    if (line[k] != ' ') out[length++] = UpperByte(line[k]);
  }
  upper.SetLength(length);
  return upper;
}

bool is_room_title_line(const Text& line) {
  return !line.empty() && line[1] == '-' && line[line.length()] == '-' &&
         FindText("MES(", line) != 0;
}

// The eight lines of the forum visit, before the header that stands in CurLine.
void WriteForumPrologue(Conversion& c) {
  ConversionState& s = c.state;
  TextFile& out = c.OutFile;
  out.EndLine();
  out.WriteLine(Join(Sjis<"＞GO ">(), s.CurId));
  out.WriteLine(Join(Sjis<"＜ホームパーティー＞    ">(), s.CurId));
  out.WriteLine("FORUM>MES");
  out.WriteLine(Sjis<"番号　発言 (未読) 　最新　　会議室名">());
  // The room list's one row: the number of the header that follows, its month and day.
  out.WriteLine(Join("99     ", SubText(s.CurLine(), 1, 3), " ( 999)   ", SubText(s.LogDate, 4, 5),
                     "   ", SubText(s.RoomTitle, 21, kRoomTitleWidth)));
  out.WriteLine(Sjis<"＞MREAD ROOM:99">());
  out.WriteLine(s.RoomTitle);
}

}  // namespace

void ApplyForumFraming(Conversion& c) {
  ConversionState& s = c.state;

  // A log that names room 99 already has its title lines: none are synthesized from now on.
  if ((s.CurLineHolds & kHoldsM) != 0 && FindText("MES(99)", s.CurLine()) != 0) {
    s.DummyTitlesOff = true;
  }

  // The owner ID line: the line after it gives the home party's owner.
  if (StartsWith(s.CurLine(), "ID (") && FindText("HP", s.CurLine()) != 0) {
    c.OutFile.WriteLine(s.CurLine());
    s.ShiftLines();
    ReadCurLine(s, c.InFile);
    s.CurId = SubText(s.CurLine(), 3, 8);
  }

  // A conference-room title line carries the log's date in front of its closing " -".
  if (is_room_title_line(s.CurLine()))
    s.LogDate = SubText(s.CurLine(), s.CurLine().length() - 9, 8);

  // An empty line leaves no text to test, so a command is never met twice through one.
  s.CurUpper.clear();
  if ((s.CurLineHolds & kHoldsCommandByte) != 0) s.CurUpper = upper_without_blanks(s.CurLine());

  if (FindText("HP>MOVE", s.CurUpper) != 0) {
    // A move to another home party: its lines up to the first one holding "：" are dropped,
    // and one empty line stands for them.
    s.CurId = SubText(s.CurUpper, 8, 8);
    do {
      c.InFile.ReadLine(s.CurLine());
    } while (FindText(kFullWidthColon, s.CurLine().view()) == 0 && !c.InFile.AtEnd());
    s.CurLine().clear();
    s.CurLineHolds = 0;
  }

  s.CurUpperReadNew = FindText("READNEW", s.CurUpper) != 0;
  if (s.CurUpperReadNew) {
    s.RoomTitle = RoomTitleLine(Text(s.CurId), s.PrevLine(), s.LogDate);
  }

  if (s.PrevUpperReadNew && !s.DummyTitlesOff && IsMessageHeader(s.CurLine())) {
    WriteForumPrologue(c);
  }

  if (FindText("HP>BYE", s.CurUpper) != 0) {
    s.CurLine() = "FORUM>BYE";
    c.OutFile.WriteLine(s.CurLine());
    s.ShiftLines();
    ReadCurLine(s, c.InFile);
  }
}

}  // namespace torvex
