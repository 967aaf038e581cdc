// The state of one conversion and what it works on.
#pragma once

#include <cstdint>

#include "convert/id_list.h"
#include "platform/host.h"
#include "settings/settings.h"
#include "text/bounded_text.h"
#include "text/text_file.h"

namespace torvex {

struct ConversionState {
  // The line reader's.
  Text CurLine;             // the line being handled
  Text PrevLine;            // CurLine as the last call of the reader found it
  Text PrevUpper;           // CurUpper as the last call of the reader found it
  std::uint64_t LinesRead = 0;  // calls of the reader; wide enough never to wrap

  // The forum framing's.
  Text CurUpper;            // CurLine upper-cased, blanks removed
  BoundedText<8> LogDate;   // YY/MM/DD of the title lines
  Text RoomTitle;           // the conference-room title line

  // The message headers'.
  BoundedText<8> CurId;          // the last ID taken from the log
  BoundedText<3> MsgNumText;     // number text of the header; empty until one is converted
  std::int16_t MsgNum = 0;       // its value; 0 when it is not wholly digits
  std::int16_t LastMsgNum = 0;   // number of the last entry written; -99 before the first
  BoundedText<14> MsgDateTime;   // YY/MM/DD HH:MM as the log gives it
  BoundedText<40> MsgTitle;
  Text TitleUpper;               // MsgTitle upper-cased, searched for "RE"
  BoundedText<3> CommentRef;     // the message commented on: empty, three digits or "???"
  BoundedText<18> HandleField;   // the poster's handle, filled out to 18 bytes
  Text FillerNumText;            // working text of a placeholder entry
};

/// Everything the conversion reads and writes.
struct Conversion {
  Host& host;
  Settings& settings;
  TextFile& InFile;
  TextFile& OutFile;
  const IdList& ids;
  std::uint8_t ProgressRow;  // console row of the progress line
  ConversionState state;
};

}  // namespace torvex
