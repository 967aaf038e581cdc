#include "convert/message_header.h"

#include <array>
#include <cstring>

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
constexpr auto kCommentLabel = Sjis<"へのコメント">();

// Pieces of an entry written in place: each copy is bounded by the capacity of its text.
template <int N>
std::uint8_t* put(std::uint8_t* at, const BoundedText<N>& text) {
  CopyBytes<N>(at, text.data(), static_cast<std::size_t>(text.length()));
  return at + text.length();
}
std::uint8_t* put(std::uint8_t* at, ByteView bytes) {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}
std::uint8_t* put_line_end(std::uint8_t* at) {
  at[0] = '\r';
  at[1] = '\n';
  return at + 2;
}

// The entry's first line: number/number, the ID, the handle field and the title.
void write_entry_line(const ConversionState& s, TextFile& out) {
  constexpr std::size_t kLongest = 3 + 1 + 3 + 3 + 8 + 2 + kHandleFieldWidth + 40 + 2;
  if (std::uint8_t* at = out.LineRoom(kLongest)) {
    at = put(at, s.MsgNumText);
    *at++ = '/';
    at = put(at, s.MsgNumText);
    at = put(at, Text::AsBytes("   "));
    at = put(at, s.CurId);
    at = put(at, Text::AsBytes("  "));
    at = put(at, s.HandleField);
    at = put(at, s.MsgTitle);
    out.CommitLine(put_line_end(at));
    return;
  }
  out.WriteLine({ViewOf(s.MsgNumText), ViewOf("/"), ViewOf(s.MsgNumText), ViewOf("   "),
                 ViewOf(s.CurId), ViewOf("  "), ViewOf(s.HandleField), ViewOf(s.MsgTitle)});
}

// The end of the entry's second line (the reference, or none), an empty line and the first
// text line: three write operations, made in place as one where the room holds them.
void write_entry_end(const ConversionState& s, TextFile& out) {
  constexpr std::size_t kLongest = 2 + 3 + kCommentLabel.size() + 2 + 2 + kMaxLine + 2;
  if (std::uint8_t* at = out.LineRoom(kLongest)) {
    if (!s.CommentRef.empty()) {
      at = put(at, Text::AsBytes("  "));
      at = put(at, s.CommentRef);
      at = put(at, kCommentLabel);
    }
    at = put_line_end(put_line_end(at));
    at = put(at, s.CurLine());
    out.CommitLine(put_line_end(at));
    return;
  }
  if (!s.CommentRef.empty()) {
    out.WriteLine({ViewOf("  "), ViewOf(s.CommentRef), kCommentLabel});
  } else {
    out.EndLine();
  }
  out.EndLine();
  out.WriteLine(s.CurLine());
}

// A console line of a fixed text with a three-byte number in it (the line's `Before` part,
// the number, then `After`), put together from one copy of the whole text, which stands
// with "###" for the number: a line a message writes many times over.
template <sjis_detail::Utf8 Before, sjis_detail::Utf8 Whole>
void write_numbered_line(Host& host, ByteView number,
                         const std::source_location& where = std::source_location::current()) {
  static constexpr auto kBefore = Sjis<Before>();
  static constexpr auto kWhole = Sjis<Whole>();
  static_assert(kWhole[kBefore.size()] == '#' && kWhole[kBefore.size() + 2] == '#');
  std::array<std::uint8_t, kWhole.size()> line;
  std::memcpy(line.data(), kWhole.data(), kWhole.size());
  std::memcpy(line.data() + kBefore.size(), number.data(), 3);
  WriteConsoleLine(host, ByteView(line), where);
}

// The placeholder entry and its console notice for the number in LastMsgNum.
void WriteDeletedFiller(Conversion& c) {
  ConversionState& s = c.state;
  // The number has three digits: it lies between two entries' numbers, which have three.
  const int number = s.LastMsgNum;
  if (number >= 0 && number <= 999) {
    const std::uint8_t digits[] = {static_cast<std::uint8_t>('0' + number / 100),
                                   static_cast<std::uint8_t>('0' + number / 10 % 10),
                                   static_cast<std::uint8_t>('0' + number % 10)};
    s.FillerNumText = Text(ByteView(digits));
  } else {
    s.FillerNumText = ZeroPadded(static_cast<std::uint32_t>(s.LastMsgNum), 3);
  }
  static constexpr auto kBlankRow = [] {
    std::array<std::uint8_t, kProgressRowWidth> row{};
    row.fill(' ');
    return row;
  }();
  c.host.console.PlaceCursor(1, c.ProgressRow);
  WriteConsoleLine(c.host, ByteView(kBlankRow));
  if (s.FillerNumText.length() == 3) {
    write_numbered_line<"発言者削除(#", "発言者削除(####)を発見！ ダミー文字列を挿入します。">(
        c.host, s.FillerNumText.view());
  } else {
    WriteConsoleLine(c.host, Join(Sjis<"発言者削除(#">(), s.FillerNumText,
                                  Sjis<")を発見！ ダミー文字列を挿入します。">()));
  }
  static constexpr auto kFillerTitle = Sjis<"   ********                    発言者削除 :">();
  static constexpr auto kFillerSecond = Sjis<"(99)   **/**/** **:**  ???へのコメント">();
  // Three write operations, made in place as one where the room holds them.
  if (std::uint8_t* at = c.OutFile.LineRoom(7 + kFillerTitle.size() + kFillerSecond.size() + 6)) {
    // The number text always has three digits.
    at = put(at, s.FillerNumText.view().first(3));
    *at++ = '/';
    at = put(at, s.FillerNumText.view().first(3));
    at = put_line_end(put(at, kFillerTitle));
    at = put_line_end(put_line_end(put(at, kFillerSecond)));
    c.OutFile.CommitLine(at);
    return;
  }
  s.FillerNumText = Join(s.FillerNumText, "/", s.FillerNumText);
  c.OutFile.WriteLine(Join(s.FillerNumText, kFillerTitle));
  c.OutFile.WriteLine(kFillerSecond);
  c.OutFile.EndLine();
}

}  // namespace

bool IsMessageHeader(ByteView line) {
  // The marks at their columns first; then none of them may stand earlier, since each must be
  // the first of its kind in the line.
  if (line.size() < 18 || line[0] < '0' || line[0] > '9' || line[5] != '[' || line[6] != '9' ||
      line[8] != '/' || line[17] != ':') {
    return false;
  }
  // Columns 2 to 17 at once (column 1 is a digit), the last load ending at column 18: no ":",
  // no "/" before column 9 and no "[9" before column 6.
  using Chunk = std::uint8_t __attribute__((vector_size(16)));
  static constexpr Chunk kBeforeSlash = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr Chunk kBeforeBracket = {0xFF, 0xFF, 0xFF, 0xFF};
  Chunk bytes, next;
  std::memcpy(&bytes, line.data() + 1, sizeof bytes);
  std::memcpy(&next, line.data() + 2, sizeof next);
  const Chunk earlier = reinterpret_cast<Chunk>(bytes == ':') |
                        (reinterpret_cast<Chunk>(bytes == '/') & kBeforeSlash) |
                        (reinterpret_cast<Chunk>(bytes == '[') &
                         reinterpret_cast<Chunk>(next == '9') & kBeforeBracket);
  std::uint64_t halves[2];
  std::memcpy(halves, &earlier, sizeof halves);
  return (halves[0] | halves[1]) == 0;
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
  // Three digits are their value; anything else is read as any number text is.
  const ByteView num = s.MsgNumText.view();
  const bool digits =
      IsDigitAt(s.MsgNumText, 1) && IsDigitAt(s.MsgNumText, 2) && IsDigitAt(s.MsgNumText, 3);
  s.MsgNum = static_cast<std::int16_t>(
      digits ? (num[0] - '0') * 100 + (num[1] - '0') * 10 + (num[2] - '0') : TextValue(num));
  if (s.LastMsgNum == -99) s.LastMsgNum = static_cast<std::int16_t>(s.MsgNum - 1);
  // Every number between the last entry and this one was deleted from the board.
  while (s.LastMsgNum + 1 < s.MsgNum) {
    ++s.LastMsgNum;
    WriteDeletedFiller(c);
  }

  c.host.console.PlaceCursor(1, c.ProgressRow);
  // The number text has three bytes: a header has 18 at least.
  write_numbered_line<"　現在 ", "　現在 ### 番の発言を変換中です">(c.host, s.MsgNumText.view());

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

  write_entry_line(s, c.OutFile);
  // The second line stays open until the first text line has been looked at.
  if (std::uint8_t* at = c.OutFile.LineRoom(sizeof kRoomPrefix - 1 + 14)) {
    c.OutFile.CommitLine(put(put(at, Text::AsBytes(kRoomPrefix)), s.MsgDateTime));
  } else {
    c.OutFile.WriteText({ViewOf(kRoomPrefix), ViewOf(s.MsgDateTime)});
  }
  ReadNextLine(s, c.InFile, c.OutFile);

  // The first text line names the message it answers with "RE" (capitals only) or "#";
  // either replaces what the title gave.
  if (const int at = FindText("RE", s.CurLine()); at != 0) {
    s.CommentRef = ExtractRefNumber(s.CurLine().view(), at + 2);
  } else if (const int hash = FindText("#", s.CurLine()); hash != 0) {
    s.CommentRef = ExtractRefNumber(s.CurLine().view(), hash + 1);
  }
  if (s.CommentRef.empty() && c.settings.CommentFlag == "y") s.CommentRef = "???";

  write_entry_end(s, c.OutFile);
  s.LastMsgNum = s.MsgNum;
}

}  // namespace torvex
