// One conversion of the log: its state, what it works on, and the loop that carries it from
// the first line of the log to the last.
#pragma once

#include <cstdint>

#include "convert/id_list.h"
#include "convert/line_reader.h"
#include "platform/host.h"
#include "runtime/text_file.h"
#include "settings/settings.h"
#include "text/bounded_text.h"

namespace torvex {

/// The line reader's state (line_reader.h) and the message headers'.
struct ConversionState : LineState {
  BoundedText<8> CurId;         // the last ID taken from the log
  BoundedText<3> MsgNumText;    // number text of the header; empty until one is converted
  std::int16_t MsgNum = 0;      // its value; 0 when it is not wholly digits
  std::int16_t LastMsgNum = 0;  // number of the last entry written; -99 before the first
  BoundedText<14> MsgDateTime;  // YY/MM/DD HH:MM as the log gives it
  BoundedText<40> MsgTitle;
  Text TitleUpper;              // MsgTitle upper-cased, searched for "RE"
  BoundedText<3> CommentRef;    // the message commented on: empty, three digits or "???"
  BoundedText<18> HandleField;  // the poster's handle, filled out to 18 bytes
  Text FillerNumText;           // working text of a placeholder entry
};

/// Everything the conversion reads and writes.
struct Conversion {
  Host& host;
  const Settings& settings;
  TextFile& InFile;
  TextFile& OutFile;
  const IdList& ids;
  std::uint8_t ProgressRow;  // console row of the progress line
  ConversionState state;
};

/// YY/MM/DD: the year minus 1900 up to 1999 (no leading zeros), the last two digits of the
/// year from 2000 on; month and day with two digits.
Text DateText(std::uint16_t year, std::uint16_t month, std::uint16_t day);

/// Gives the conversion state its starting values: LogDate is `Today`, RoomTitle the
/// program's title line, and the dummy title lines are off when the settings say so.
void StartConversion(Conversion& conversion, const Date& Today);

/// Converts InFile into OutFile, every line of it, the last one included.
void ConvertLog(Conversion& conversion);

}  // namespace torvex
