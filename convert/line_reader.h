// The line reader: the conversion's source of input lines. Each call moves the current line
// into the previous one and reads the next; before the first line it writes the program's
// title line, and in place of a home-party title line or a GO list it writes
// conference-room title lines, so that the conversion never sees those lines.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>

#include "runtime/text_file.h"
#include "text/bounded_text.h"
#include "text/byte_set.h"

namespace torvex {

/// The bytes that a line must hold before one of the tests on it can pass, looked for in one
/// pass when the line is read, with their 20h bit set: the lead byte 81h of the home-party
/// mark and of a GO list, "M" of MES(99), and ">" or "W" of the commands of the forum
/// framing (HP>MOVE and HP>BYE hold ">", READNEW a "W"; upper-casing makes no ">", and a "W"
/// only from a "w").
inline const ByteSet<4> kTestedBytes({0x81 | 0x20, 'm', '>', 'w'}, /*fold=*/true);
inline constexpr std::uint32_t kHoldsLead81 = 1u << 0;
inline constexpr std::uint32_t kHoldsM = 1u << 1;
inline constexpr std::uint32_t kHoldsCommandByte = (1u << 2) | (1u << 3);

/// The reader's state, with the texts of the rest of the conversion that it reads or sets.
struct LineState {
  /// The line being handled.
  Text& CurLine() { return lines_[current_]; }
  const Text& CurLine() const { return lines_[current_]; }
  /// CurLine as the last call of the reader found it (the framing moves it too).
  Text& PrevLine() { return lines_[current_ ^ 1]; }
  /// PrevLine := CurLine, by swapping the two: the next read fills what PrevLine held.
  void ShiftLines() { current_ ^= 1; }
  /// Which of kTestedBytes CurLine holds, found as it was read (a filter: a bit set says a
  /// test may pass, a bit clear that it cannot).
  std::uint32_t CurLineHolds = 0;

  // CurLine upper-cased, blanks removed, as the forum framing looks for its commands there;
  // made only when the line can hold one of them (else empty), and whether it holds
  // READNEW, now and as the last call of the reader found it.
  Text CurUpper;
  bool CurUpperReadNew = false;
  bool PrevUpperReadNew = false;
  std::uint64_t LinesRead = 0;  // calls of the reader; wide enough never to wrap
  // A line that a look at the read-ahead found whole with its CR LF, at most kMaxLine bytes
  // long, before the reader got to it: where it starts in the read-ahead (null: none), its
  // length and what it holds of kTestedBytes. Only the next read may take it.
  const std::uint8_t* ScannedLine = nullptr;
  std::size_t ScannedLength = 0;
  std::uint32_t ScannedHolds = 0;
  BoundedText<8> LogDate;       // YY/MM/DD of the title lines
  Text RoomTitle;               // the conference-room title line; each GO-list entry sets it
  bool DummyTitlesOff = false;  // no program title line and no forum visit

 private:
  Text lines_[2];
  int current_ = 0;
};

/// The program's title line, written before the first line of the log (69 bytes).
ByteView ProgramTitleLine();

/// A conference-room title field is exactly this wide, cut or filled out with blanks.
inline constexpr int kRoomTitleWidth = 40;

/// "- " + id + "  MES(99):" + the first 40 bytes of `title`, filled out with blanks, + " " +
/// LogDate + " -": 71 bytes with an 8-byte ID.
Text RoomTitleLine(const Text& id, const Text& title, const BoundedText<8>& LogDate);

/// Reads the next line of `InFile` into CurLine, with what it holds of kTestedBytes.
inline void ReadCurLine(LineState& s, TextFile& InFile,
                        std::source_location where = std::source_location::current()) {
  if (s.ScannedLine != nullptr) {
    const std::uint8_t* const scanned = s.ScannedLine;
    s.ScannedLine = nullptr;
    if (InFile.WindowAhead().data() == scanned) {
      s.CurLine().Assign(ByteView(scanned, s.ScannedLength));
      InFile.Take(s.ScannedLength + 2);
      s.CurLineHolds = s.ScannedHolds;
      return;
    }
  }
  InFile.ReadLine(s.CurLine(), where);
  s.CurLineHolds = kTestedBytes.FoundIn(s.CurLine().view());
}

/// Moves CurLine to PrevLine and reads the next line of `InFile` into CurLine, writing title
/// lines to `OutFile` in place of home-party title lines and GO lists. False when it delivers
/// no line: the input was at its end, or the reader consumed the last line itself. A log
/// whose first line names TORVEX (converted before) switches the dummy title lines off.
bool ReadNextLine(LineState& s, TextFile& InFile, TextFile& OutFile);

}  // namespace torvex
