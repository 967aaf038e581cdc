// Golden whole-run cases. A .case file describes one run of the program: its parameters,
// its environment and the files it starts with, then what the run must leave behind: the exit
// code, files with their exact bytes, files that must not exist, the console transcript and
// the standard output. tests/cases/README.md gives the format; this file reads it, turns its
// readable lines into the bytes they stand for, and renders bytes readably for messages.
// Named blocks (tests/cases/blocks.txt) hold console lines that many cases share; a body
// line "{NAME}" in an expect section stands for all the lines of block NAME.
//
// Nothing here stops a test: every function that can fail returns false with the line of the
// case file (or blocks file) and what is wrong there, and the caller turns that into a test
// failure.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvex::testing {

/// One line of a case file as written (UTF-8 text with escapes), with its line number.
struct CaseLine {
  int number = 0;
  std::string text;
};

enum class SectionKind {
  kInputFile,       // === NAME
  kInputDirectory,  // === dir NAME
  kExpectFile,      // === expect NAME
  kExpectAbsent,    // === expect absent NAME
  kExpectConsole,   // === expect console
  kExpectStdout,    // === expect stdout
};

/// A `===` section: its kind, the file or directory name (empty for console and stdout) and
/// the body lines up to the next `===` line.
struct CaseSection {
  SectionKind kind = SectionKind::kInputFile;
  CaseLine name;  // the name as written; its number is the line of the `===` line
  std::vector<CaseLine> body;
  // How a file's body turns into bytes, from the words "utf-8" and "lf" before its name.
  bool utf8_text = false;     // the text stays UTF-8 instead of turning into Shift-JIS
  bool lf_line_ends = false;  // each line ends in LF alone instead of CR LF
};

struct GoldenCase {
  std::string summary;  // the first line, without its "# "
  CaseLine arguments;   // the text after "args:", empty when there is no such line
  std::vector<std::pair<std::string, CaseLine>> environment;  // name, value as written
  int exit_code = 0;
  /// The text after "posix-only:": why the case holds only for the POSIX host (a drive
  /// map, host permissions, ...); empty for a case that holds on every host.
  std::string posix_only;
  /// The text after "not-in-browser:": why the case cannot run as the web page runs the
  /// program (WASI carries parameters and names as UTF-8, not as Shift-JIS bytes).
  std::string not_in_browser;
  std::vector<CaseSection> sections;  // in the order of the file
};

/// Where a case file does not fit the format: the line (from 1) and what is wrong there.
struct CaseError {
  int line = 0;
  std::string what;
};

/// Parses the text of a case file; false with `error` when a line does not fit the format.
/// Escapes inside lines are checked later, by the conversions.
bool ParseCase(std::string_view text, GoldenCase& result, CaseError& error);

/// Bytes with holes: literal runs, and {SITE} places that each match four uppercase
/// hexadecimal digits, ":" and four more (the check site of a run-time error report).
struct BytePattern {
  struct Piece {
    std::string bytes;  // empty for a site
    bool site = false;
  };
  std::vector<Piece> pieces;

  /// The bytes when the pattern has no site; a site contributes nothing.
  std::string Plain() const;
};

/// Named blocks by name, each the bytes of its lines, every line followed by CR LF.
using NamedBlocks = std::map<std::string, BytePattern, std::less<>>;

/// Parses the blocks file: "#" comments and empty lines, then "=== NAME" headers, each
/// followed by the block's lines up to the next "===" line, written as body lines of an
/// expect section but without {NOEOL}, {DIR} or other blocks. A NAME is capital letters,
/// digits and "_", starting with a letter, and no escape's name. False with `error` naming
/// the line of the blocks file that does not fit.
bool ParseBlocks(std::string_view text, NamedBlocks& result, CaseError& error);

/// How case lines turn into bytes: the run directory that {DIR} stands for (empty in named
/// blocks, which refuse {DIR}), whether the line belongs to an expect section (where alone
/// {SITE} and named blocks are allowed) and the named blocks (none when null).
struct LineContext {
  std::string directory;
  bool expect_section = false;
  const NamedBlocks* blocks = nullptr;
  bool utf8_text = false;     // text is kept as the UTF-8 it is written in
  bool lf_line_ends = false;  // a body line ends in LF instead of CR LF
};

/// The bytes a body stands for: each line's text in Shift-JIS with its escapes, followed by
/// CR LF unless the line ends in {NOEOL}; a line that is exactly "{NAME}" gives the lines of
/// the named block NAME instead; no lines give no bytes. False with `error` naming the line
/// when text has no Shift-JIS code, an escape is unknown or misplaced, or a block is unknown
/// or outside an expect section.
bool BodyBytes(const std::vector<CaseLine>& body, const LineContext& context, BytePattern& result,
               CaseError& error);

/// The bytes of a section's body: BodyBytes with the section's utf-8 and lf forms.
bool SectionBytes(const CaseSection& section, const LineContext& context, BytePattern& result,
                  CaseError& error);

/// The bytes of one line used as a value (a file name, an environment value, one
/// parameter): text in Shift-JIS, escapes as in bodies, no {NOEOL} and no {SITE}.
bool ValueBytes(const CaseLine& line, const LineContext& context, std::string& result,
                CaseError& error);

/// The parameters of an "args:" line: split at its blanks, each piece converted as a value;
/// no parameters for an empty line.
bool ArgumentBytes(const CaseLine& line, const LineContext& context,
                   std::vector<std::string>& result, CaseError& error);

/// Shift-JIS bytes as UTF-8: a name or a parameter as a host whose own names are Unicode
/// holds it. False when the bytes are no Shift-JIS text.
bool ShiftJisToUtf8(std::string_view sjis, std::string& utf8);

/// True when `actual` has exactly the pattern's bytes, each site matching XXXX:YYYY.
bool Matches(const BytePattern& expected, std::string_view actual);

/// Bytes shown readably, one text line per line ended by CR LF: Shift-JIS as UTF-8, other
/// bytes as the case escapes ({CR}, {LF}, {x82}, {SP*N} for trailing blanks, {NOEOL} after
/// a last line without CR LF); "(no bytes)" for nothing.
std::string RenderBytes(std::string_view bytes);

/// Expected bytes shown as RenderBytes shows bytes, each site as {SITE}.
std::string RenderPattern(const BytePattern& pattern);

/// Empty when `actual` matches; otherwise a message naming `what`, the first differing line
/// and byte column with the expected and actual line, then both in full.
std::string DescribeMismatch(std::string_view what, const BytePattern& expected,
                             std::string_view actual);

}  // namespace torvex::testing
