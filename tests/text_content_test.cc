// Judging how a file is written from its first 64 KiB: UTF-8 or not, LF line ends or not.
#include "runtime/text_content.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::Bytes;
using testing::FakeHost;
using testing::Str;

// Plain ASCII is expected to give false, as is an empty text: the answer is true only when at
// least one multi-byte character is present. A single malformed sequence turns it to false, even
// behind a good character, as in E3 81 95 80.
TEST(TextContentTest, Utf8TextOnItsEdges) {
  const struct {
    const char* what;
    std::string bytes;
    // True means the text goes on behind these bytes, so an unfinished last character is forgiven:
    // abc E3 81 passes with true and fails with false. E3 41 fails either way, since 41 can't
    // continue E3.
    bool cut;
    bool utf8;
  } cases[] = {
      {"no bytes", "", false, false},
      {"ASCII alone", "HP>READNEW\r\n[h=Taro\tx\x7f\r\n", false, false},
      {"Shift-JIS text", Str(Sjis<"さくらの部屋へようこそ　古いパソコンの話">()), false, false},
      {"Shift-JIS half-width katakana", Str(Sjis<"(ﾃﾞｨﾌｫﾙﾄ)">()), false, false},
      {"UTF-8 text", "abc \xE3\x81\x95\xE3\x81\x8F\xE3\x82\x89\r\n", false, true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80", false, true},
      {"a byte-order mark before ASCII", "\xEF\xBB\xBFplain\r\n", false, true},
      {"a character cut by the end of the text", "abc\xE3\x81", false, false},
      {"a character cut where the text goes on", "abc\xE3\x81", true, true},
      {"a lead byte alone where the text goes on", "abc\xF0", true, true},
      {"a cut character that is already wrong", "abc\xE3\x41", true, false},
      {"a lone continuation byte", "\xE3\x81\x95\x80", false, false},
      {"an overlong form", "\xE3\x81\x95\xC0\xAF", false, false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false, false},
      {"a surrogate", "\xED\xA0\x80", false, false},
      {"beyond 10FFFFh", "\xF4\x90\x80\x80", false, false},
      {"a byte no UTF-8 holds", "\xE3\x81\x95\xFF", false, false},
      {"a third byte that continues nothing", "\xE3\x81\x41", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8Text(Bytes(c.bytes), c.cut), c.utf8) << c.what;
  }
}

// The look goes through the file's own read-ahead: it sees 64 KiB, not a byte more, over the
// fake's reads of 61 bytes; bytes behind a Ctrl-Z are no part of the text.
TEST(TextContentTest, LookingAtAFileSeesItsFirst64KiBUpToACtrlZ) {
  // Exactly as long as the look, so trimming it places a byte relative to the mark. With substr(2)
  // there is room for two of the three bytes of sa, and the third falls behind the mark. "a\n"
  // plus substr(3) is one byte short of the mark, which makes the CR the last byte seen; with
  // substr(2) the CR is just outside.
  const std::string mark(kJudgedBytes, 'a');
  const std::string sa = "\xE3\x81\x95";  // さ in UTF-8
  const struct {
    const char* what;
    std::string content;
    // Expected true only if the look holds an LF and no CR.
    bool utf8, lf_line_ends;
  } cases[] = {
      {"an empty file", "", false, false},
      {"a character split by the 64 KiB mark", mark.substr(2) + sa + "more", true, false},
      {"a character cut by the end of the file", mark.substr(9) + sa.substr(0, 2), false, false},
      {"UTF-8 only behind the mark", mark + sa, false, false},
      {"UTF-8 only behind a Ctrl-Z", "abc\x1a" + sa, false, false},
      {"a character split by a Ctrl-Z", "abc" + sa.substr(0, 2) + "\x1a" + sa, false, false},
      {"LF alone", "a\nb\n", false, true},
      {"UTF-8 with LF alone", sa + "\n", true, true},
      {"a CR as the last byte looked at", "a\n" + mark.substr(3) + "\rb\n", false, false},
      {"a CR just behind the mark", "a\n" + mark.substr(2) + "\rb\n", false, true},
      {"an LF only behind a Ctrl-Z", "abc\x1a\n", false, false},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    // The bare name bound below resolves to this path in the fake, so the two must agree.
    fake.files.File("C:\\IN.LOG") = c.content;
    TextFile in(fake.host);
    in.BindFile(Text("IN.LOG"));
    in.OpenRead();
    const TextContent content = LookAtContent(in);
    EXPECT_EQ(content.utf8, c.utf8) << c.what;
    EXPECT_EQ(content.lf_line_ends, c.lf_line_ends) << c.what;
    in.CloseFile();
  }
}

}  // namespace
}  // namespace torvex
