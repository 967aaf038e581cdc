// The line reader: the conversion's source of input lines. Each call moves the current line
// into the previous one and reads the next; before the first line it writes the program's
// title line, and in place of a home-party title line or a GO list it writes
// conference-room title lines, so that the conversion never sees those lines.
#pragma once

#include <cstdint>

#include "runtime/text_file.h"
#include "text/bounded_text.h"

namespace torvex {

/// The reader's state, with the texts of the rest of the conversion that it reads or sets.
struct LineState {
  Text CurLine;                 // the line being handled
  Text PrevLine;                // CurLine as the last call of the reader found it
  Text CurUpper;                // CurLine upper-cased, blanks removed (the forum framing's)
  Text PrevUpper;               // CurUpper as the last call of the reader found it
  std::uint64_t LinesRead = 0;  // calls of the reader; wide enough never to wrap
  BoundedText<8> LogDate;       // YY/MM/DD of the title lines
  Text RoomTitle;               // the conference-room title line; each GO-list entry sets it
  bool DummyTitlesOff = false;  // no program title line and no forum visit
};

/// The program's title line, written before the first line of the log (69 bytes).
ByteView ProgramTitleLine();

/// A conference-room title field is exactly this wide, cut or filled out with blanks.
inline constexpr int kRoomTitleWidth = 40;

/// "- " + id + "  MES(99):" + the first 40 bytes of `title`, filled out with blanks, + " " +
/// LogDate + " -": 71 bytes with an 8-byte ID.
Text RoomTitleLine(const Text& id, const Text& title, const BoundedText<8>& LogDate);

/// Moves CurLine to PrevLine and reads the next line of `InFile` into CurLine, writing title
/// lines to `OutFile` in place of home-party title lines and GO lists. False when it delivers
/// no line: the input was at its end, or the reader consumed the last line itself. A log
/// whose first line names TORVEX (converted before) switches the dummy title lines off.
bool ReadNextLine(LineState& s, TextFile& InFile, TextFile& OutFile);

}  // namespace torvex
