#include "convert/conversion.h"

#include "convert/forum_framing.h"
#include "convert/line_reader.h"
#include "convert/message_header.h"

namespace torvex {

Text DateText(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  Text date = year >= 2000 ? ZeroPadded(year, 2) : NumberText(year - 1900);
  return Join(date, "/", ZeroPadded(month, 2), "/", ZeroPadded(day, 2));
}

void StartConversion(Conversion& c, const Date& Today) {
  ConversionState& s = c.state;
  s.LogDate = DateText(Today.year, Today.month, Today.day);
  s.RoomTitle = Text(ProgramTitleLine());
  s.LinesRead = 0;
  s.CurLine().clear();
  s.CurUpper.clear();
  s.CurUpperReadNew = false;
  s.LastMsgNum = -99;
  s.DummyTitlesOff = c.settings.DummyTitleFlag == "n";
}

void ConvertLog(Conversion& c) {
  ConversionState& s = c.state;
  while (ReadNextLine(s, c.InFile, c.OutFile)) {
    ApplyForumFraming(c);
    if (IsMessageHeader(s.CurLine())) {
      ConvertHeader(c);
    } else {
      c.OutFile.WriteLine(s.CurLine());
    }
  }
}

}  // namespace torvex
