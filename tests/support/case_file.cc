/*
 * Reads golden cases and files of named blocks, turns their UTF-8 text and {…} escapes into bytes,
 * and compares and shows bytes when a run left others than expected. ParseCase keeps body lines,
 * arguments and variables as written, with their line numbers; SectionBytes, ValueBytes and
 * ArgumentBytes convert them later against a LineContext that carries the run directory and the
 * blocks. ParseBlocks converts at once, so it comes first where a body names a block. A fault
 * makes a function return false with the line and the reason in a CaseError, and the result is
 * then partial. Matches decides on equality; DescribeMismatch splits both sides at CR LF and
 * renders them in the notation of the cases, so that a shown line can be copied back.
 */
#include "tests/support/case_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <set>
#include <sstream>
#include <tuple>

#include "text/byte_rules.h"

namespace torvex::testing {
namespace {

// The line end a body line gets unless its section asks for LF, and the one place where bytes are
// cut into lines for showing.
constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kSiteLength = 9;     // XXXX:YYYY
constexpr int kMaxRepeat = 1 << 20;        // {NAME*N}: a larger N is a typing error
constexpr std::size_t kBlankRunShown = 4;  // a run of this many blanks renders as {SP*N}
constexpr std::size_t kByteRunShown = 16;  // ... and of this many equal ASCII bytes as {xHH*N}
// A text of 80 lines is shown whole; one of 81 is cut to the line that differs and up to 15 on
// either side, 31 at most.
constexpr std::size_t kLinesShownInFull = 80;
constexpr std::size_t kLinesAroundDifference = 15;

#ifdef _WIN32
// Windows' own converters, one character at a time, so that the first byte that does not
// convert is known.
class Converter {
 public:
  Converter(UINT to, UINT from) : to_(to), from_(from) {}

  // Converts all of `in` onto the end of `out`; false with `failed_at` the offset of the first
  // byte that does not convert (what came before it is appended).
  bool Convert(std::string_view in, std::string& out, std::size_t& failed_at) const {
    // `failed_at` is also the running position, so at a failure it already points at the first
    // byte of the character that did not convert.
    failed_at = 0;
    while (failed_at < in.size()) {
      const std::size_t size = CharacterSize(in, failed_at);
      if (!ConvertOne(in.substr(failed_at, size), out)) return false;
      failed_at += size;
    }
    return true;
  }

 private:
  // The length comes from the first byte alone and is clipped to the bytes left, so a cut sequence
  // such as E3h 81h at the end is passed on as two bytes and rejected by the conversion instead of
  // reading past the end.
  std::size_t CharacterSize(std::string_view in, std::size_t at) const {
    const auto byte = static_cast<std::uint8_t>(in[at]);
    std::size_t size = 1;
    if (from_ == CP_UTF8) {
      size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    } else if (IsLeadByte(byte)) {
      size = 2;
    }
    return std::min(size, in.size() - at);
  }

  bool ConvertOne(std::string_view one, std::string& out) const {
    // One character is at most two UTF-16 units, a surrogate pair, so both small buffers suffice.
    wchar_t wide[4];
    const int units = MultiByteToWideChar(from_, MB_ERR_INVALID_CHARS, one.data(),
                                          static_cast<int>(one.size()), wide, 4);
    if (units <= 0) return false;
    char bytes[8];
    BOOL defaulted = FALSE;
    // Going to code page 932, a lookalike or default character would count as success; the flag
    // forbids the first and `defaulted` reveals the second. For UTF-8 Windows wants the flag 0 and
    // the pointer null, or the call fails.
    const bool to_code_page = to_ != CP_UTF8;
    const int length =
        WideCharToMultiByte(to_, to_code_page ? WC_NO_BEST_FIT_CHARS : 0, wide, units, bytes,
                            sizeof bytes, nullptr, to_code_page ? &defaulted : nullptr);
    if (length <= 0 || defaulted) return false;
    out.append(bytes, static_cast<std::size_t>(length));
    return true;
  }

  UINT to_;
  UINT from_;
};

// Built on the first call and shared by later ones, as is its opposite below.
Converter& to_shift_jis() {
  static Converter converter(932, CP_UTF8);
  return converter;
}

Converter& from_shift_jis() {
  static Converter converter(CP_UTF8, 932);
  return converter;
}
#else
// One iconv descriptor per direction, opened on first use; the tests run on one thread.
class Converter {
 public:
  // When the system has no such conversion iconv_open returns -1 as a pointer; the object then
  // stays usable as a value, but Convert fails at offset 0 and the destructor closes nothing.
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (usable()) iconv_close(handle_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in` onto the end of `out`; false with `failed_at` the offset of the first
  // byte that does not convert (what came before it is appended).
  bool Convert(std::string_view in, std::string& out, std::size_t& failed_at) {
    failed_at = 0;
    if (!usable()) return false;
    // iconv takes a pointer to non-const characters and moves it, so it works on a copy.
    std::string input(in);
    std::string output(in.size() * 4 + 16, '\0');  // CP932 to UTF-8 grows by at most 3 per byte
    char* in_at = input.data();
    std::size_t in_left = input.size();
    char* out_at = output.data();
    std::size_t out_left = output.size();
    // A call with null pointers puts the descriptor back into its initial state, so that a
    // conversion that failed earlier has no effect on this one.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    const bool converted =
        iconv(handle_, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
    // iconv lowers both counts as it goes, also when it stops early: the output written so far is
    // kept, and the input left over gives the offset of the byte it stopped at.
    out.append(output.data(), output.size() - out_left);
    failed_at = input.size() - in_left;
    return converted && in_left == 0;
  }

 private:
  bool usable() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle_;
};

Converter& to_shift_jis() {
  static Converter converter("CP932", "UTF-8");
  return converter;
}

Converter& from_shift_jis() {
  static Converter converter("UTF-8", "CP932");
  return converter;
}
#endif

// Spaces alone are trimmed; a tab stays. The result views the same characters as `text`.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The lines of a case or blocks file, split at LF; false with `error` at a line holding a
// raw CR, which an editor would hide.
bool split_file_lines(std::string_view text, std::vector<std::string_view>& lines,
                      CaseError& error) {
  // The lines are views into `text`, which must outlive them. An LF at the very end opens no
  // further line: "a\nb\n" and "a\nb" both give two lines.
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    lines.push_back(line);
    if (line.find('\r') != std::string_view::npos) {
      // The line is already in the list, so the size of the list is its 1-based number.
      error = {static_cast<int>(lines.size()),
               "a raw CR in the file; write {CR} (and keep the file's line ends LF)"};
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Literal bytes join the last piece unless that is a site, so two literal pieces never stand side
// by side. SplitCrLf depends on this: a {CR} followed by {LF} lands in one piece and is found as a
// line end. Empty text opens no piece, so a pattern without pieces is one without bytes.
void append_literal(BytePattern& pattern, std::string_view bytes) {
  if (bytes.empty()) return;
  if (pattern.pieces.empty() || pattern.pieces.back().site) pattern.pieces.push_back({});
  pattern.pieces.back().bytes.append(bytes);
}

// The UTF-8 sequence starting at `at`, for naming a character that does not convert.
std::string_view character_at(std::string_view text, std::size_t at) {
  // The first byte tells the length: below 80h one byte, below E0h two, below F0h three, otherwise
  // four. substr clips it when the text ends sooner.
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return text.substr(at, length);
}

bool AppendText(std::string_view text, const CaseLine& line, const LineContext& context,
                BytePattern& result, CaseError& error) {
  // A section marked utf-8 expects or supplies the text as it stands in the file, so nothing is
  // converted or checked; escapes still work there.
  if (context.utf8_text) {
    append_literal(result, text);
    return true;
  }
  std::string bytes;
  std::size_t failed_at = 0;
  const bool converted = to_shift_jis().Convert(text, bytes, failed_at);
  // On failure `bytes` holds the characters before the bad one. They are appended all the same,
  // and callers give up on the whole result when this returns false.
  append_literal(result, bytes);
  if (converted) return true;
  error = {line.number, "\"" + std::string(character_at(text, failed_at)) +
                            "\" does not turn into Shift-JIS (not UTF-8, or no code in code page "
                            "932); give its bytes as {xHH} escapes"};
  return false;
}

// The bytes of a named escape ({CR}, {x82}, ...) without its repeat count; false when the
// name is none of them.
bool escape_bytes(std::string_view name, std::string& bytes) {
  // Names are matched exactly, capitals included. Since a "{" opens an escape wherever it stands,
  // {LB} is how a case writes the character itself.
  if (name == "CR") {
    bytes = "\r";
  } else if (name == "LF") {
    bytes = "\n";
  } else if (name == "CRLF") {
    bytes = "\r\n";
  } else if (name == "TAB") {
    bytes = "\t";
  } else if (name == "EOF") {
    bytes = "\x1a";
  } else if (name == "SP") {
    bytes = " ";
  } else if (name == "LB") {
    bytes = "{";
  } else if (name == "VERSION") {
    bytes = TORVEX_VERSION;
  } else if (name.size() == 3 && name[0] == 'x' &&
             std::isxdigit(static_cast<unsigned char>(name[1])) &&
             std::isxdigit(static_cast<unsigned char>(name[2]))) {
    // Two digits checked as hexadecimal cannot make stoi throw: "x82" gives 130, the byte 82h. The
    // digits may be of either case, the "x" may not.
    bytes = std::string(1, static_cast<char>(std::stoi(std::string(name.substr(1)), nullptr, 16)));
  } else {
    return false;
  }
  return true;
}

// True for the names of the escapes: those EscapeBytes knows and the three that stand for no
// fixed bytes. A named block may not take one of them.
bool IsEscapeName(std::string_view name) {
  std::string ignored;
  return escape_bytes(name, ignored) || name == "NOEOL" || name == "DIR" || name == "SITE";
}

// Capital letters, digits and "_", starting with a letter, and no escape: a name a block
// may have. Every escape but {xHH} is such a word, so the escapes are left out by name.
bool IsBlockName(std::string_view name) {
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  const bool word = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  return word && !IsEscapeName(name);
}

// The NAME of a block line, a line that is exactly "{NAME}" with a NAME a block may have;
// empty for every other line (so "{SP*80}" or "{EOF}" alone stay escapes).
std::string_view BlockLineName(std::string_view text) {
  // Three characters are the least that can hold a name. In "{A}{B}" the part between the outer
  // braces is "A}{B", which is no name, so such a line is left to ConvertLine.
  if (text.size() < 3 || text.front() != '{' || text.back() != '}') return {};
  const std::string_view name = text.substr(1, text.size() - 2);
  return IsBlockName(name) ? name : std::string_view();
}

// Turns one line into bytes: text runs through iconv, escapes as given. `no_line_end` is
// null where {NOEOL} is not allowed, and is set when the line ends in it.
bool ConvertLine(const CaseLine& line, const LineContext& context, BytePattern& result,
                 bool* no_line_end, CaseError& error) {
  const std::string_view text = line.text;
  auto fail = [&](const std::string& what) {
    error = {line.number, what};
    return false;
  };
  // Each turn takes the text up to the next "{" and then one escape up to its "}". Searching the
  // raw bytes for a brace is sound because the file is UTF-8, where 7Bh and 7Dh are never part of
  // a longer character; in Shift-JIS they can be a second byte.
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    // Without a further "{" the length is npos, which makes substr take the rest of the line.
    const std::size_t text_length = open == std::string_view::npos ? open : open - at;
    if (!AppendText(text.substr(at, text_length), line, context, result, error)) return false;
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) {
      return fail("a \"{\" without its \"}\"; write {LB} for a literal \"{\"");
    }
    const std::string_view escape = text.substr(open + 1, close - open - 1);
    // Moved past the "}" before the escape is looked at, since {NOEOL} checks that nothing follows
    // it.
    at = close + 1;
    if (escape == "NOEOL") {
      if (no_line_end == nullptr) {
        return fail("{NOEOL} belongs at the end of the last line of a body");
      }
      if (at != text.size()) return fail("{NOEOL} must end the line");
      *no_line_end = true;
    } else if (escape == "DIR") {
      // An empty directory is the sign that there is none, as ParseBlocks passes it: blocks are
      // converted once, ahead of any run.
      if (context.directory.empty()) return fail("{DIR} has no run directory in a named block");
      append_literal(result, context.directory);
    } else if (escape == "SITE") {
      if (!context.expect_section) return fail("{SITE} belongs in expect sections alone");
      // A site is a piece of its own without bytes; what it stands for is checked by form in
      // Matches and FirstDifference.
      result.pieces.push_back({"", true});
    } else {
      // {x82*3} splits into the name "x82" and the count 3. The three escapes above match only
      // without a count, so {SITE*2} comes through here and is reported as unknown.
      const std::size_t star = escape.find('*');
      int count = 1;
      if (star != std::string_view::npos) {
        const std::string_view digits = escape.substr(star + 1);
        // Seven digits at most keep stoi from overflowing. They still allow 1048577, one more than
        // kMaxRepeat, which the range check below refuses; anything that is not a number becomes 0
        // and is refused there too.
        const bool all_digits =
            !digits.empty() && digits.size() <= 7 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        count = all_digits ? std::stoi(std::string(digits)) : 0;
        if (count < 1 || count > kMaxRepeat) {
          return fail("the repeat count of {" + std::string(escape) +
                      "} is not a number from 1 to " + std::to_string(kMaxRepeat));
        }
      }
      std::string bytes;
      if (!escape_bytes(escape.substr(0, star), bytes)) {
        // A name that exists as a block is told apart from a misspelt escape, because BodyBytes
        // puts in a block only when its line holds nothing else.
        const bool block = context.blocks != nullptr && context.blocks->contains(escape);
        return fail(block ? "the named block {" + std::string(escape) + "} stands alone on its line"
                          : "unknown escape {" + std::string(escape) + "}");
      }
      for (int i = 0; i < count; ++i) append_literal(result, bytes);
    }
  }
  return true;
}

// Appends the bytes of the named block `name`, which `line` stands for.
bool AppendBlock(std::string_view name, const CaseLine& line, const LineContext& context,
                 BytePattern& result, CaseError& error) {
  // Null for the blocks is treated as an empty list, so the name is reported as not found.
  static const NamedBlocks kNoBlocks;
  const NamedBlocks& blocks = context.blocks != nullptr ? *context.blocks : kNoBlocks;
  const auto block = blocks.find(name);
  // An unknown name is reported before the kind of section is looked at, so a misspelling in an
  // input section is reported as such.
  if (block == blocks.end()) {
    std::string known;
    for (const auto& [known_name, ignored] : blocks) {
      known += (known.empty() ? "" : ", ") + known_name;
    }
    error = {line.number, "no named block {" + std::string(name) + "}" +
                              (known.empty() ? "" : "; the blocks are " + known)};
    return false;
  }
  if (!context.expect_section) {
    error = {line.number,
             "the named block {" + std::string(name) + "} belongs in expect sections alone"};
    return false;
  }
  // The literal pieces go through append_literal so that they merge with what is before and after
  // the block. Their bytes were fixed by ParseBlocks: a block keeps its Shift-JIS and CR LF even
  // in a section marked utf-8 or lf.
  for (const BytePattern::Piece& piece : block->second.pieces) {
    if (piece.site) {
      result.pieces.push_back(piece);
    } else {
      append_literal(result, piece.bytes);
    }
  }
  return true;
}

// ---- Lines of bytes, for comparing and showing ----

struct ByteLine {
  // A view into the bytes being compared, which must stay alive; a PatternLine holds copies of its
  // pieces.
  std::string_view bytes;
  bool ended = true;  // followed by CR LF
};

struct PatternLine {
  std::vector<BytePattern::Piece> pieces;
  bool ended = true;
};

// A CR or LF on its own stays inside its line. "a\r\nb" gives "a", ended, and "b", not ended;
// "a\r\n" gives one line, and no bytes give none.
std::vector<ByteLine> SplitCrLf(std::string_view bytes) {
  std::vector<ByteLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find(kCrLf, start);
    if (end == std::string_view::npos) {
      lines.push_back({bytes.substr(start), false});
      break;
    }
    lines.push_back({bytes.substr(start, end - start), true});
    start = end + kCrLf.size();
  }
  return lines;
}

// A CR LF never straddles two pieces: literal pieces are merged and a site holds neither.
std::vector<PatternLine> SplitCrLf(const BytePattern& pattern) {
  // Begins with one open line, and each CR LF closes it and opens the next, so sites and literal
  // pieces between two line ends gather in the same line.
  std::vector<PatternLine> lines(1);
  for (const BytePattern::Piece& piece : pattern.pieces) {
    if (piece.site) {
      lines.back().pieces.push_back(piece);
      continue;
    }
    std::string_view rest = piece.bytes;
    for (std::size_t end = rest.find(kCrLf); end != std::string_view::npos;
         end = rest.find(kCrLf)) {
      // No empty piece is kept: a line between two adjacent CR LFs has no pieces at all, which the
      // check after the loop relies on to recognise the unused last line.
      if (end > 0) lines.back().pieces.push_back({std::string(rest.substr(0, end)), false});
      lines.emplace_back();
      rest.remove_prefix(end + kCrLf.size());
    }
    if (!rest.empty()) lines.back().pieces.push_back({std::string(rest), false});
  }
  // The line opened after the last CR LF holds nothing unless the bytes end without one.
  if (lines.back().pieces.empty()) {
    lines.pop_back();
  } else {
    lines.back().ended = false;
  }
  return lines;
}

// `index` is the place within the site, 0 to 8: a colon at 4 and capital hexadecimal digits
// elsewhere, so 12AB:00FF fits and 12ab:00ff does not.
bool IsSiteByte(char byte, std::size_t index) {
  if (index == 4) return byte == ':';
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F');
}

std::size_t PatternLength(const PatternLine& line) {
  std::size_t length = 0;
  // A site's own bytes are empty, so its nine characters are counted from the constant.
  for (const auto& piece : line.pieces) length += piece.site ? kSiteLength : piece.bytes.size();
  return length;
}

// The 1-based byte column of the first difference, or 0 when the line matches.
std::size_t FirstDifference(const PatternLine& expected, const ByteLine& actual) {
  // `at` runs over both sides together, which works because a site has a fixed width.
  std::size_t at = 0;
  for (const auto& piece : expected.pieces) {
    const std::size_t length = piece.site ? kSiteLength : piece.bytes.size();
    for (std::size_t i = 0; i < length; ++i, ++at) {
      // The actual line ended first; the column is the one just after its last byte.
      if (at >= actual.bytes.size()) return at + 1;
      const bool same =
          piece.site ? IsSiteByte(actual.bytes[at], i) : piece.bytes[i] == actual.bytes[at];
      if (!same) return at + 1;
    }
  }
  // All the expected bytes agree, but the actual line goes on or only one side has its CR LF. For
  // "abc" against "abcd" `at` is 3 and the result 4.
  if (at != actual.bytes.size() || expected.ended != actual.ended) return at + 1;
  return 0;
}

// Shift-JIS shown as UTF-8 and everything else as the escapes of the case format, without
// the treatment of a line's end.
std::string RenderContent(std::string_view bytes) {
  std::string shown;
  auto hex = [](unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("x") + kDigits[byte >> 4] + kDigits[byte & 15];
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The run of equal bytes from here on is measured for every character but used only for ASCII;
    // a double-byte character may repeat a byte by chance, and its halves must not be taken apart.
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    // Three blanks are shown as they are, four as {SP*4}.
    if (byte == ' ' && run >= kBlankRunShown) {
      shown += "{SP*" + std::to_string(run) + "}";
      // "{" is left out since it needs its escape anyway. Sixteen hyphens become {x2D*16}, fifteen
      // stay as they are.
      i += run;
    } else if (byte > ' ' && byte < 0x7F && byte != '{' && run >= kByteRunShown) {
      shown += "{" + hex(byte) + "*" + std::to_string(run) + "}";
      i += run;
    } else if (byte >= ' ' && byte < 0x7F) {
      shown += byte == '{' ? std::string("{LB}") : std::string(1, static_cast<char>(byte));
      ++i;
    } else if (byte == '\r' || byte == '\n' || byte == '\t' || byte == 0x1A) {
      shown += byte == '\r' ? "{CR}" : byte == '\n' ? "{LF}" : byte == '\t' ? "{TAB}" : "{EOF}";
      ++i;
    } else {
      const bool lead = IsLeadByte(byte);
      const bool katakana = byte >= 0xA1 && byte <= 0xDF;
      // Two bytes for a lead byte that has a follower, one for half-width katakana, and 0 for what
      // can only be shown as an escape, such as 7Fh or a lead byte at the very end.
      const std::size_t width = lead && i + 1 < bytes.size() ? 2 : katakana ? 1 : 0;
      std::string character;
      std::size_t failed_at = 0;
      // A converted pair is passed over whole, so the second byte of 83h 5Ch is never shown as a
      // backslash. When the pair has no character, only its first byte becomes an escape and the
      // next one is looked at afresh.
      if (width > 0 && from_shift_jis().Convert(bytes.substr(i, width), character, failed_at)) {
        shown += character;
        i += width;
      } else {
        shown += "{" + hex(byte) + "}";
        ++i;
      }
    }
  }
  return shown;
}

// Trailing blanks become visible, and a line without CR LF says so.
std::string FinishLine(std::string shown, bool ended) {
  // Catches the runs RenderContent left alone: two trailing blanks become {SP*2}, while five are
  // already {SP*5} and end in "}".
  std::size_t blanks = 0;
  while (blanks < shown.size() && shown[shown.size() - 1 - blanks] == ' ') ++blanks;
  if (blanks > 0) {
    shown.resize(shown.size() - blanks);
    shown += blanks == 1 ? std::string("{SP}") : "{SP*" + std::to_string(blanks) + "}";
  }
  // "Ended" means by CR LF, so the bytes "a\nb\n" show as the single line a{LF}b{LF}{NOEOL}.
  if (!ended) shown += "{NOEOL}";
  return shown;
}

std::string RenderLine(const ByteLine& line) {
  return FinishLine(RenderContent(line.bytes), line.ended);
}

std::string RenderLine(const PatternLine& line) {
  std::string shown;
  for (const auto& piece : line.pieces) shown += piece.site ? "{SITE}" : RenderContent(piece.bytes);
  return FinishLine(shown, line.ended);
}

// The lines numbered; a long text shows the lines around `focus` alone.
template <typename Line>
std::string RenderNumbered(const std::vector<Line>& lines, std::size_t focus) {
  if (lines.empty()) return "    (no bytes)\n";
  std::size_t from = 0;
  std::size_t to = lines.size();
  if (lines.size() > kLinesShownInFull) {
    from = focus > kLinesAroundDifference ? focus - kLinesAroundDifference : 0;
    to = std::min(lines.size(), focus + kLinesAroundDifference + 1);
  }
  std::ostringstream out;
  if (from > 0) out << "    ... " << from << " lines before\n";
  for (std::size_t i = from; i < to; ++i) {
    out << "  " << (i + 1) << "| " << RenderLine(lines[i]) << "\n";
  }
  if (to < lines.size()) out << "    ... " << (lines.size() - to) << " lines after\n";
  return out.str();
}

}  // namespace

bool ParseCase(std::string_view text, GoldenCase& result, CaseError& error) {
  result = GoldenCase{};
  std::vector<std::string_view> lines;
  if (!split_file_lines(text, lines, error)) return false;
  auto fail = [&](int number, const std::string& what) {
    error = {number, what};
    return false;
  };
  // substr, unlike an index, also copes with an empty first line.
  if (lines.empty() || lines[0].substr(0, 1) != "#") {
    return fail(1, "the first line must be \"# \" and what the case shows");
  }
  result.summary = std::string(trim_blanks(lines[0].substr(1)));
  bool have_arguments = false;
  bool have_exit = false;
  // The flag lets one name be both an input and an expected file. "expect X" and "expect absent X"
  // share a key and exclude each other, as do "dir X" and an input file X. Names are compared
  // before their escapes are converted.
  std::set<std::pair<bool, std::string>> names;  // (expected?, name as written)
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string_view line = lines[i];
    // A line that starts so is a header wherever it stands, even within a body; body text that
    // begins with these characters has to write one as {x3D}.
    if (line.substr(0, 3) == "===") {
      const std::string_view header = trim_blanks(line.substr(3));
      CaseSection section;
      section.name.number = number;
      std::string_view name;
      if (header.substr(0, 4) == "dir ") {
        section.kind = SectionKind::kInputDirectory;
        name = trim_blanks(header.substr(4));
      } else if (header == "expect console") {
        section.kind = SectionKind::kExpectConsole;
      } else if (header == "expect stdout") {
        // Tested before the plain "expect ", which would otherwise take it for a file whose name
        // starts with "absent ".
        section.kind = SectionKind::kExpectStdout;
      } else if (header.substr(0, 14) == "expect absent ") {
        section.kind = SectionKind::kExpectAbsent;
        name = trim_blanks(header.substr(14));
      } else if (header.substr(0, 7) == "expect ") {
        section.kind = SectionKind::kExpectFile;
        name = trim_blanks(header.substr(7));
      } else {
        section.kind = SectionKind::kInputFile;
        name = header;
      }
      // The forms of a file's body stand before its name, in any order.
      while (section.kind == SectionKind::kInputFile || section.kind == SectionKind::kExpectFile) {
        // Each word is taken once: "utf-8 lf HP.MES" sets both flags and leaves HP.MES, while in
        // "lf lf A" the second "lf" belongs to the name.
        if (name.substr(0, 6) == "utf-8 " && !section.utf8_text) {
          section.utf8_text = true;
          name = trim_blanks(name.substr(6));
        } else if (name.substr(0, 3) == "lf " && !section.lf_line_ends) {
          section.lf_line_ends = true;
          name = trim_blanks(name.substr(3));
        } else {
          break;
        }
      }
      const bool named =
          section.kind != SectionKind::kExpectConsole && section.kind != SectionKind::kExpectStdout;
      if (named && name.empty()) return fail(number, "a section without a file or directory name");
      // The console and stdout sections have no name of their own; their header serves as one, so
      // that a second such section is caught as a duplicate.
      section.name.text = named ? std::string(name) : std::string(header);
      const bool expected =
          section.kind != SectionKind::kInputFile && section.kind != SectionKind::kInputDirectory;
      if (!names.insert({expected, section.name.text}).second) {
        return fail(number, "a second section for \"" + section.name.text + "\"");
      }
      result.sections.push_back(std::move(section));
      continue;
    }
    // From the first header on, each line that is not a header belongs to the section above it,
    // blank lines and lines starting with "#" included. A blank line before the next "===" is
    // therefore a line of the body, and after a "dir" section it is an error.
    if (!result.sections.empty()) {
      CaseSection& section = result.sections.back();
      if (section.kind == SectionKind::kInputDirectory ||
          section.kind == SectionKind::kExpectAbsent) {
        return fail(number, "a \"dir\" or \"expect absent\" section has no body lines");
      }
      section.body.push_back({number, std::string(line)});
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line.substr(0, 5) == "args:") {
      if (have_arguments) return fail(number, "a second \"args:\" line");
      have_arguments = true;
      result.arguments = {number, std::string(trim_blanks(line.substr(5)))};
    } else if (line.substr(0, 4) == "env:") {
      // Blanks are removed in front only, since those at the end are part of the value. The first
      // "=" divides: "A=b=c" sets A to "b=c".
      std::string_view assignment = line.substr(4);
      while (!assignment.empty() && assignment.front() == ' ') assignment.remove_prefix(1);
      const std::size_t equals = assignment.find('=');
      const std::string_view variable = assignment.substr(0, equals);
      const bool valid_name = equals != std::string_view::npos && !variable.empty() &&
                              std::all_of(variable.begin(), variable.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                              });
      if (!valid_name) return fail(number, "an \"env:\" line must read \"env: NAME=VALUE\"");
      result.environment.push_back(
          {std::string(variable), CaseLine{number, std::string(assignment.substr(equals + 1))}});
    } else if (line.substr(0, 11) == "posix-only:") {
      result.posix_only = std::string(trim_blanks(line.substr(11)));
      if (result.posix_only.empty()) return fail(number, "\"posix-only:\" names no reason");
    } else if (line.substr(0, 15) == "not-in-browser:") {
      result.not_in_browser = std::string(trim_blanks(line.substr(15)));
      if (result.not_in_browser.empty()) return fail(number, "\"not-in-browser:\" names no reason");
    } else if (line.substr(0, 5) == "exit:") {
      const std::string_view digits = trim_blanks(line.substr(5));
      // Three digits at most keep stoi within range; 256 to 999 are refused by the comparison
      // below.
      const bool valid =
          !digits.empty() && digits.size() <= 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (have_exit || !valid || std::stoi(std::string(digits)) > 255) {
        return fail(number, "one \"exit:\" line with an exit code from 0 to 255");
      }
      have_exit = true;
      result.exit_code = std::stoi(std::string(digits));
    } else {
      return fail(
          number,
          "expected \"args:\", \"env:\", \"exit:\", \"posix-only:\", \"not-in-browser:\", a "
          "\"#\" comment or a \"===\" section");
    }
  }
  return true;
}

bool ParseBlocks(std::string_view text, NamedBlocks& result, CaseError& error) {
  result.clear();
  std::vector<std::string_view> lines;
  if (!split_file_lines(text, lines, error)) return false;
  auto fail = [&](int number, const std::string& what) {
    error = {number, what};
    return false;
  };
  // The lines are converted once, here, so a fault in a block is reported at its own line.
  const LineContext block_context{"", true, nullptr};
  // The end iterator means that no header has been read yet, and only there are blank lines and
  // comments skipped; within a block they are content.
  NamedBlocks::iterator block = result.end();
  int header = 0;         // the line of the current block's "===" line
  auto has_lines = [&] {  // the block read last, if any; false with `error` when it is empty
    if (block == result.end() || !block->second.pieces.empty()) return true;
    return fail(header, "the block " + block->first + " has no lines");
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string_view line = lines[i];
    if (line.substr(0, 3) == "===") {
      // A block is known to be empty only when the next one starts or the file ends, hence this
      // check and the one in the last return. A file without a single block passes.
      if (!has_lines()) return false;
      const std::string name(trim_blanks(line.substr(3)));
      if (!IsBlockName(name)) {
        return fail(number,
                    "a block's name is capital letters, digits and \"_\", starting "
                    "with a letter, and no escape's name");
      }
      bool added = false;
      // try_emplace leaves a block of that name untouched and says so in `added`.
      std::tie(block, added) = result.try_emplace(name);
      if (!added) return fail(number, "a second block " + name);
      header = number;
    } else if (block == result.end()) {
      if (!line.empty() && line[0] != '#') {
        return fail(number, "expected a \"#\" comment or a \"=== NAME\" block");
      }
    } else if (!BlockLineName(line).empty()) {
      return fail(number, "a named block holds no other block");
    } else {
      // The null pointer forbids {NOEOL}, so a block is made of whole lines and can be put between
      // others without joining them. {SITE} is allowed by the context, {DIR} is not.
      if (!ConvertLine({number, std::string(line)}, block_context, block->second, nullptr, error)) {
        return false;
      }
      append_literal(block->second, kCrLf);
    }
  }
  return has_lines();
}

// Sites add nothing here, so the result is complete only for a pattern without them.
std::string BytePattern::Plain() const {
  std::string bytes;
  for (const Piece& piece : pieces) bytes += piece.bytes;
  return bytes;
}

bool BodyBytes(const std::vector<CaseLine>& body, const LineContext& context, BytePattern& result,
               CaseError& error) {
  result = BytePattern{};
  for (std::size_t i = 0; i < body.size(); ++i) {
    // Looked for before the line is converted, because ConvertLine rejects a block's name. No line
    // end is added after a block: its lines bring their own.
    const std::string_view block = BlockLineName(body[i].text);
    if (!block.empty()) {
      if (!AppendBlock(block, body[i], context, result, error)) return false;
      continue;
    }
    bool no_line_end = false;
    // Only the last line may leave out its line end; on an earlier one {NOEOL} would silently join
    // two lines.
    bool* may_end_early = i + 1 == body.size() ? &no_line_end : nullptr;
    if (!ConvertLine(body[i], context, result, may_end_early, error)) return false;
    if (!no_line_end) append_literal(result, context.lf_line_ends ? "\n" : kCrLf);
  }
  return true;
}

bool SectionBytes(const CaseSection& section, const LineContext& context, BytePattern& result,
                  CaseError& error) {
  // A copy, so that the forms of this section do not carry over to the next one converted with the
  // same context.
  LineContext body_context = context;
  body_context.utf8_text = section.utf8_text;
  body_context.lf_line_ends = section.lf_line_ends;
  return BodyBytes(section.body, body_context, result, error);
}

// On failure `utf8` holds the characters before the one that did not convert.
bool ShiftJisToUtf8(std::string_view sjis, std::string& utf8) {
  utf8.clear();
  std::size_t failed_at = 0;
  return from_shift_jis().Convert(sjis, utf8, failed_at);
}

bool ValueBytes(const CaseLine& line, const LineContext& context, std::string& result,
                CaseError& error) {
  LineContext value_context = context;
  // Refuses {SITE}, which Plain would drop without a word, and thereby makes the result a definite
  // string.
  value_context.expect_section = false;
  BytePattern pattern;
  if (!ConvertLine(line, value_context, pattern, nullptr, error)) return false;
  result = pattern.Plain();
  return true;
}

bool ArgumentBytes(const CaseLine& line, const LineContext& context,
                   std::vector<std::string>& result, CaseError& error) {
  result.clear();
  std::string_view rest = line.text;
  while (true) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) return true;
    // The line is cut at blanks before its escapes are converted, so "-OA{SP}B" is one argument
    // holding a blank. There is no quoting, and several blanks count as one.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    std::string argument;
    if (!ValueBytes({line.number, std::string(rest.substr(0, end))}, context, argument, error)) {
      return false;
    }
    result.push_back(std::move(argument));
    rest.remove_prefix(end);
  }
}

bool Matches(const BytePattern& expected, std::string_view actual) {
  // `at` never passes the end of `actual`: each piece is found there in full before it is counted.
  // The subtraction below therefore cannot wrap around, and substr cannot throw.
  std::size_t at = 0;
  for (const BytePattern::Piece& piece : expected.pieces) {
    if (piece.site) {
      if (actual.size() - at < kSiteLength) return false;
      for (std::size_t i = 0; i < kSiteLength; ++i) {
        if (!IsSiteByte(actual[at + i], i)) return false;
      }
      at += kSiteLength;
    } else {
      // Near the end substr returns fewer bytes than the piece has, which compares as unequal.
      if (actual.substr(at, piece.bytes.size()) != piece.bytes) return false;
      at += piece.bytes.size();
    }
  }
  // Bytes left over after the last piece are a difference too.
  return at == actual.size();
}

std::string RenderBytes(std::string_view bytes) {
  if (bytes.empty()) return "(no bytes)";
  std::string shown;
  for (const ByteLine& line : SplitCrLf(bytes)) {
    if (!shown.empty()) shown += "\n";
    shown += RenderLine(line);
  }
  return shown;
}

std::string RenderPattern(const BytePattern& pattern) {
  const std::vector<PatternLine> lines = SplitCrLf(pattern);
  if (lines.empty()) return "(no bytes)";
  std::string shown;
  for (const PatternLine& line : lines) {
    if (!shown.empty()) shown += "\n";
    shown += RenderLine(line);
  }
  return shown;
}

std::string DescribeMismatch(std::string_view what, const BytePattern& expected,
                             std::string_view actual) {
  // An empty result means that the bytes match.
  if (Matches(expected, actual)) return "";
  const std::vector<PatternLine> expected_lines = SplitCrLf(expected);
  const std::vector<ByteLine> actual_lines = SplitCrLf(actual);
  std::size_t line = 0;
  // Stays 1 when either side has no lines and the loop never runs.
  std::size_t column = 1;
  for (; line < expected_lines.size() && line < actual_lines.size(); ++line) {
    column = FirstDifference(expected_lines[line], actual_lines[line]);
    if (column != 0) break;
  }
  if (column == 0) column = 1;  // one side has a line the other lacks
  std::ostringstream out;
  out << what << " differs at line " << (line + 1) << ", byte " << column << ":\n";
  out << "  expected: ";
  if (line < expected_lines.size()) {
    // The length counts the bytes themselves, not the escapes shown for them, and leaves out the
    // CR LF.
    out << RenderLine(expected_lines[line]) << "   (" << PatternLength(expected_lines[line])
        << " bytes)\n";
  } else {
    out << "(no such line: the expected bytes end before it)\n";
  }
  out << "  actual:   ";
  if (line < actual_lines.size()) {
    out << RenderLine(actual_lines[line]) << "   (" << actual_lines[line].bytes.size()
        << " bytes)\n";
  } else {
    out << "(no such line: the actual bytes end before it)\n";
  }
  auto count = [](std::size_t lines) {
    return std::to_string(lines) + (lines == 1 ? " line" : " lines");
  };
  // Both texts are shown around the same line number, so that the two windows can be read side by
  // side.
  out << "expected " << what << ", " << count(expected_lines.size()) << ":\n"
      << RenderNumbered(expected_lines, line);
  out << "actual " << what << ", " << count(actual_lines.size()) << ":\n"
      << RenderNumbered(actual_lines, line);
  return out.str();
}

}  // namespace torvex::testing
