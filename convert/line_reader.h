// The line reader and the conversion loop.
#pragma once

#include <cstdint>

#include "convert/conversion.h"
#include "platform/host.h"
#include "text/bounded_text.h"

namespace torvex {

/// The program's title line, written before the first line of the log (69 bytes).
ByteView ProgramTitleLine();

/// A conference-room title field is exactly this wide, cut or filled out with blanks.
inline constexpr int kRoomTitleWidth = 40;

/// "- " + id + "  MES(99):" + the first 40 bytes of `title`, filled out with blanks, + " " +
/// LogDate + " -": 71 bytes with an 8-byte ID.
Text RoomTitleLine(const Text& id, const Text& title, const BoundedText<8>& LogDate);

/// YY/MM/DD: the year minus 1900 up to 1999 (no leading zeros), the last two digits of the
/// year from 2000 on; month and day with two digits.
Text DateText(std::uint16_t year, std::uint16_t month, std::uint16_t day);

/// Gives the conversion state its starting values.
void StartConversion(Conversion& conversion, const Date& Today);

/// Converts InFile into OutFile, every line of it, the last one included.
void ConvertLog(Conversion& conversion);

/// Moves CurLine to PrevLine and reads the next line into CurLine, writing title lines in
/// place of home-party title lines and GO lists. False when it delivers no line: the input
/// was at its end, or the reader consumed the last line itself.
bool ReadNextLine(Conversion& conversion);

}  // namespace torvex
