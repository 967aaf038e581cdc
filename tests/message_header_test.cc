/*
 * Checks how a message header line is recognised, how a reference number is taken from a title,
 * and what a comment flag adds to the converted log. The first two tests call the parsing
 * functions directly with tables of short lines. The last one runs a whole conversion on the fake
 * host and compares the output file byte for byte, so it also pins the spacing and line ends
 * around the header fields.
 */
#include "convert/message_header.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/conversion.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"

namespace torvex {
namespace {

using testing::Str;

// Columns count from 1: in the first case "[9" stands at 6, "/" at 9 and ":" at 18. An earlier
// occurrence rejects the line even when another one stands in the right place.
TEST(MessageHeaderTest, HeaderTestLooksAtTheFirstBracketSlashAndColon) {
  const struct {
    const char* line;
    bool header;
  } cases[] = {
      {"001  [94/06/01 21:05]  ABC01234      title", true},
      {"0    [94/06/01 21:05]", true},                        // nothing after column 18 needed
      {"A01  [94/06/01 21:05]  ABC01234      title", false},  // no digit first
      {"001  [04/06/01 21:05]  ABC01234      title", false},  // the year does not begin with 9
      {"001 [94/06/01 21:05]   ABC01234      title", false},  // "[9" at column 5
      {"001  [94-06/01 21:05]  ABC01234      title", false},  // first "/" not at column 9
      {"0/1  [94/06/01 21:05]  ABC01234      title", false},  // an earlier "/"
      {"001: [94/06/01 21:05]  ABC01234      title", false},  // an earlier ":"
      {"[9   [94/06/01 21:05]", false},
      {"1[9  [94/06/01 21:05]", false},  // an earlier "[9"
      {"1[8  [94/06/01 21:05]", true},   // a "[" alone earlier is no "[9"
      {"1234 [94/06/01 21:05]", true},   // a four-digit number fits too
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMessageHeader(Text(c.line)), c.header) << c.line;
}

TEST(MessageHeaderTest, ReferenceNumbers) {
  const struct {
    const char* text;
    // Counts from 1: "RE5" from 3 begins at the 5. The search spans five characters, so from 1 the
    // 9 in "xxxx9" is found, but in "xxxxx9" it is one too far.
    int start;
    // Three digits at most, padded with zeros on the left; empty when no number is found.
    const char* number;
  } cases[] = {
      {"Re:012 xx", 3, "012"}, {"RE#5", 3, "005"},   {"RE: ^7", 3, "007"}, {"Re^2:xx", 3, ""},
      {"RE: no. 12", 3, ""},   {"FREE 3", 5, "003"}, {"RE5", 3, "005"},    {"RE", 3, ""},
      {"#12345", 2, "123"},    {"#1a", 2, "001"},    {"xxxx9", 1, "009"},  {"xxxxx9", 1, ""},
      {"42", 0, "042"},        {"#", 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ExtractRefNumber(Text(c.text).view(), c.start)), c.number)
        << c.text << " from " << c.start;
  }
}

// A conversion of `log` on the fake host with the given comment flag; the output log.
std::string converted(const std::string& log, const char* comment_flag) {
  testing::FakeHost fake;
  fake.files.File("C:\\HP.LOG") = log;
  Settings settings;
  settings.CommentFlag = Text(std::string_view(comment_flag));
  settings.DummyTitleFlag = "n";
  // No list is loaded into it, so the handle field of each message comes out as 18 blanks.
  static IdList ids;
  TextFile in(fake.host), out(fake.host);
  in.BindFile(Text("HP.LOG"));
  in.OpenRead();
  out.BindFile(Text("HP.MES"));
  out.OpenCreate();
  Conversion conversion{fake.host, settings, in, out, ids, 7, {}};
  StartConversion(conversion, Date{1994, 6, 5});
  ConvertLog(conversion);
  // Must come before the result is read back, so that it does not depend on text the TextFile may
  // still hold.
  out.CloseFile();
  return fake.files.File("C:\\HP.MES");
}

TEST(MessageHeaderTest, CommentFlagEndsEveryEntryWithoutAReference) {
  const std::string log =
      "001  [94/06/01 21:05]  ABC01234      hello\r\ntext\r\n"
      "002  [94/06/01 21:06]  ABC01234      Re:001\r\ntext\r\n";
  const std::string blanks(18, ' ');
  EXPECT_EQ(converted(log, "y"), "001/001   ABC01234  " + blanks +
                                     "hello\r\n(99)   94/06/01 21:05  ???\x82\xd6\x82\xcc"
                                     "\x83R\x83\x81\x83\x93\x83g\r\n\r\ntext\r\n"
                                     "002/002   ABC01234  " +
                                     blanks +
                                     "Re:001\r\n(99)   94/06/01 21:06  001\x82\xd6\x82\xcc"
                                     "\x83R\x83\x81\x83\x93\x83g\r\n\r\ntext\r\n");
  // Any other content of the slot (a -C directory, say) is no flag.
  EXPECT_EQ(converted("001  [94/06/01 21:05]  ABC01234      hello\r\ntext\r\n", "A:\\CFG\\"),
            "001/001   ABC01234  " + blanks + "hello\r\n(99)   94/06/01 21:05\r\n\r\ntext\r\n");
}

}  // namespace
}  // namespace torvex
