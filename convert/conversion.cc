#include "convert/conversion.h"

#include <cstring>
#include <source_location>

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
  s.ScannedLine = nullptr;
  s.CurLine().clear();
  s.CurUpper.clear();
  s.CurUpperReadNew = false;
  s.LastMsgNum = -99;
  s.DummyTitlesOff = c.settings.DummyTitleFlag == "n";
}

namespace {

// Of a line that holds none of the tested bytes, whether no other test of the reader, the
// framing or the headers can pass either: it is no owner ID line and no message header.
bool is_untouched(ByteView line) {
  return !(line.size() >= 4 && std::memcmp(line.data(), "ID (", 4) == 0) && !IsMessageHeader(line);
}

// Such a line is written as it was read, its CR LF too, and leaves the state as any other
// such line does: so the untouched lines that follow in the read-ahead, each whole with its
// CR LF and no longer than a line is kept, go to the output as one copy, and only the last
// two are kept as PrevLine and CurLine. A device output keeps a write operation per line.
void copy_untouched_lines(Conversion& c, const std::source_location& where) {
  ConversionState& s = c.state;
  if (c.OutFile.is_device()) return;
  const ByteView ahead = c.InFile.WindowAhead();
  const std::uint8_t* const begin = ahead.data();
  const std::uint8_t* const end = begin + ahead.size();
  const std::uint8_t* at = begin;
  ByteView last, before_last;
  std::uint64_t lines = 0;
  while (at < end) {
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(at, 0x0D, end - at));
    if (cr == nullptr || end - cr < 2 || cr[1] != 0x0A) break;
    const ByteView line(at, static_cast<std::size_t>(cr - at));
    if (line.size() > static_cast<std::size_t>(kMaxLine)) break;
    const std::uint32_t holds = kTestedBytes.FoundIn(line);
    if (holds != 0 || !is_untouched(line)) {
      // The reader takes this line next, as it was found here.
      s.ScannedLine = at;
      s.ScannedLength = line.size();
      s.ScannedHolds = holds;
      break;
    }
    before_last = last;
    last = line;
    ++lines;
    at = cr + 2;
  }
  if (lines == 0) return;
  const auto taken = static_cast<std::size_t>(at - begin);
  c.OutFile.WriteText(ByteView(begin, taken), where);
  c.InFile.Take(taken);

  s.PrevUpperReadNew = lines == 1 && s.CurUpperReadNew;
  s.ShiftLines();
  if (lines > 1) s.PrevLine().Assign(before_last);
  s.CurLine().Assign(last);
  s.CurLineHolds = 0;
  s.CurUpper.clear();
  s.CurUpperReadNew = false;
  s.LinesRead += lines;
}

}  // namespace

void ConvertLog(Conversion& c) {
  ConversionState& s = c.state;
  // A line that goes out as it came in names this place in a report, alone or in a run of
  // them: which it is depends on where the host's read-ahead happens to end.
  const std::source_location copied = std::source_location::current();
  while (ReadNextLine(s, c.InFile, c.OutFile)) {
    ApplyForumFraming(c);
    if (IsMessageHeader(s.CurLine())) {
      ConvertHeader(c);
    } else {
      c.OutFile.WriteLine(s.CurLine(), copied);
    }
    copy_untouched_lines(c, copied);
  }
}

}  // namespace torvex
