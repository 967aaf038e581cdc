#include "convert/message_header.h"

#include "convert/id_list.h"
#include "convert/line_reader.h"
#include "runtime/console_line.h"
#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

constexpr char kRoomPrefix[] = "(99)   ";
// The progress row is cleared with a line of blanks this wide.
constexpr int kProgressRowWidth = 80;
// A reference is looked for at most this many bytes into the part behind "RE" or "#".
constexpr int kRefSearchWidth = 5;

// The placeholder entry and its console notice for the number in LastMsgNum.
void WriteDeletedFiller(Conversion& c) {
  ConversionState& s = c.state;
  s.FillerNumText = ZeroPadded(static_cast<std::uint32_t>(s.LastMsgNum), 3);
  c.host.console.PlaceCursor(1, c.ProgressRow);
  WriteConsoleLine(c.host, FilledOut(Text(), kProgressRowWidth));
  WriteConsoleLine(c.host, Join(Sjis<"発言者削除(#">(), s.FillerNumText,
                                Sjis<")を発見！ ダミー文字列を挿入します。">()));
  s.FillerNumText = Join(s.FillerNumText, "/", s.FillerNumText);
  c.OutFile.WriteLine(Join(s.FillerNumText, Sjis<"   ********                    発言者削除 :">()));
  c.OutFile.WriteLine(Sjis<"(99)   **/**/** **:**  ???へのコメント">());
  c.OutFile.EndLine();
}

}  // namespace

bool IsMessageHeader(const Text& line) {
  return IsDigitAt(line, 1) && FindText("[9", line) == 6 && FindText("/", line) == 9 &&
         FindText(":", line) == 18;
}

BoundedText<3> ExtractRefNumber(ByteView text, int start) {
  // Read in place: the part is the text from column `start` on.
  if (start < 1) start = 1;
  const int length = static_cast<int>(text.size());
  const auto at = [&](int k) { return start + k - 1 <= length ? text[start + k - 2] : -1; };
  const auto digit = [&](int k) { return at(k) >= '0' && at(k) <= '9'; };
  if (start > length || at(1) == '^') return {};
  int first_digit = 1;
  while (first_digit <= kRefSearchWidth && !digit(first_digit)) ++first_digit;
  if (first_digit > kRefSearchWidth) return {};
  int digits = 0;
  while (digits < 3 && digit(first_digit + digits)) ++digits;
  // Zeros in front of fewer than three digits.
  BoundedText<3> number = "000";
  for (int k = 0; k < digits; ++k) {
    number.Set(3 - digits + 1 + k, static_cast<std::uint8_t>(at(first_digit + k)));
  }
  return number;
}

void ConvertHeader(Conversion& c) {
  ConversionState& s = c.state;
  // The fields are taken from the line in place.
  const ByteView line = s.CurLine().view();
  s.MsgNumText.Assign(SubView(line, 1, 3));
  s.MsgNum = static_cast<std::int16_t>(TextValue(s.MsgNumText));
  if (s.LastMsgNum == -99) s.LastMsgNum = static_cast<std::int16_t>(s.MsgNum - 1);
  // Every number between the last entry and this one was deleted from the board.
  while (s.LastMsgNum + 1 < s.MsgNum) {
    ++s.LastMsgNum;
    WriteDeletedFiller(c);
  }

  c.host.console.PlaceCursor(1, c.ProgressRow);
  WriteConsoleLine(c.host, Join(Sjis<"　現在 ">(), s.MsgNumText, Sjis<" 番の発言を変換中です">()));

  s.MsgDateTime.Assign(SubView(line, 7, 14));
  s.CurId.Assign(SubView(line, 24, 8));
  s.MsgTitle.Assign(SubView(line, 38, 40));
  if (!LookUpHandle(c.ids, s.CurId, c.settings.SubstituteHandle, s.HandleField)) {
    WriteConsoleLine(c.host, Join("[", s.CurId, "]", Sjis<"のハンドルはめ込みに失敗しました">()));
  }

  // A title such as "Re:012" comments on message 012, in capitals or small letters.
  s.CommentRef.clear();
  StoreUpper(s.TitleUpper, s.MsgTitle.view());
  if (const int at = FindText("RE", s.TitleUpper); at != 0) {
    s.CommentRef = ExtractRefNumber(s.MsgTitle.view(), at + 2);
  }

  c.OutFile.WriteLine({ViewOf(s.MsgNumText), ViewOf("/"), ViewOf(s.MsgNumText), ViewOf("   "),
                       ViewOf(s.CurId), ViewOf("  "), ViewOf(s.HandleField), ViewOf(s.MsgTitle)});
  // The second line stays open until the first text line has been looked at.
  c.OutFile.WriteText({ViewOf(kRoomPrefix), ViewOf(s.MsgDateTime)});
  ReadNextLine(s, c.InFile, c.OutFile);

  // The first text line names the message it answers with "RE" (capitals only) or "#";
  // either replaces what the title gave.
  if (const int at = FindText("RE", s.CurLine()); at != 0) {
    s.CommentRef = ExtractRefNumber(s.CurLine().view(), at + 2);
  } else if (const int hash = FindText("#", s.CurLine()); hash != 0) {
    s.CommentRef = ExtractRefNumber(s.CurLine().view(), hash + 1);
  }
  if (s.CommentRef.empty() && c.settings.CommentFlag == "y") s.CommentRef = "???";

  if (!s.CommentRef.empty()) {
    c.OutFile.WriteLine({ViewOf("  "), ViewOf(s.CommentRef), Sjis<"へのコメント">()});
  } else {
    c.OutFile.EndLine();
  }
  c.OutFile.EndLine();
  c.OutFile.WriteLine(s.CurLine());
  s.LastMsgNum = s.MsgNum;
}

}  // namespace torvex
