// The screen model and its refresh. A small terminal of the test's own takes what the
// refresh draws; the same operations written to another one byte for byte, as a console
// without the model writes them, must leave the same history, screen and cursor.
#include "platform/console_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console_batches.h"
#include "text/byte_rules.h"

namespace torvex {
namespace {

ByteView view_of(const std::string& text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

/// A terminal of `columns` x `rows` whose characters are as wide as they have bytes: a
/// full row waits for the next character before it is left, a pair that no longer fits
/// goes to the next row, the last row scrolls into the history, and a character drawn
/// over half of a pair blanks its other half.
class Terminal final : public ScreenWriter {
 public:
  Terminal(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        cells_(rows, std::string(columns, ' ')),
        pairs_(rows, std::string(columns, '.')) {}

  void MoveTo(int column, int row) override {
    ASSERT_TRUE(column >= 1 && column <= columns_ && row >= 1 && row <= rows_);
    column_ = column;
    row_ = row;
  }
  void Characters(ByteView characters) override {
    for (std::size_t at = 0; at < characters.size();) {
      const bool pair = IsLeadByte(characters[at]);
      ASSERT_TRUE(!pair || at + 1 < characters.size()) << "a pair cut in two";
      Put(characters.subspan(at, pair ? 2 : 1));
      at += pair ? 2 : 1;
    }
  }
  void LoneLead(std::uint8_t lead) override {
    const std::uint8_t mark[] = {lead};
    Put(ByteView(mark), /*lone=*/true);
  }
  void ClearToEnd() override {
    for (int column = column_; column <= columns_; ++column) Set(column, ' ', '.');
  }
  void NextLine() override {
    column_ = 1;
    if (row_ < rows_) {
      ++row_;
      return;
    }
    history.push_back(Trimmed(cells_[0]));
    cells_.erase(cells_.begin());
    pairs_.erase(pairs_.begin());
    cells_.emplace_back(columns_, ' ');
    pairs_.emplace_back(columns_, '.');
  }
  void ClearAll() override {
    for (int row = 0; row < rows_; ++row) {
      cells_[row].assign(columns_, ' ');
      pairs_[row].assign(columns_, '.');
    }
    column_ = 1;
    row_ = 1;
  }
  void ShowCursor(bool shown) override { cursor_shown = shown; }

  /// What a console without the model writes for the same operations.
  void Write(const std::string& text) { Characters(view_of(text)); }
  void EndLine() {
    ClearToEnd();
    NextLine();
  }

  /// The history, then the screen, each row without its trailing blanks, then the cursor.
  std::string Picture() const {
    std::string picture;
    for (const std::string& row : history) picture += row + "|\n";
    picture += "--\n";
    for (int row = 0; row < rows_; ++row) {
      picture += Trimmed(cells_[row]) + "|" + Trimmed(pairs_[row], '.') + "\n";
    }
    picture += "cursor " + std::to_string(column_) + "," + std::to_string(row_) +
               (cursor_shown ? " shown" : " hidden") + "\n";
    return picture;
  }

  std::vector<std::string> history;
  bool cursor_shown = true;

 private:
  static std::string Trimmed(std::string row, char blank = ' ') {
    while (!row.empty() && row.back() == blank) row.pop_back();
    return row;
  }
  // A cell's byte and what it is: '.' nothing or a single byte, 'L' and 'T' the halves of a
  // pair, 'O' a lone lead byte.
  void Set(int column, char byte, char what) {
    char& old = pairs_[row_ - 1][column - 1];
    if (old == 'T' && what != 'T' && column > 1) Blank(column - 1);
    if (old == 'L' && what != 'L' && column < columns_) Blank(column + 1);
    cells_[row_ - 1][column - 1] = byte;
    old = what;
  }
  void Blank(int column) {
    cells_[row_ - 1][column - 1] = ' ';
    pairs_[row_ - 1][column - 1] = '.';
  }
  void Put(ByteView character, bool lone = false) {
    const int width = static_cast<int>(character.size());
    if (column_ + width - 1 > columns_) NextLine();
    if (width == 2) {
      Set(column_, static_cast<char>(character[0]), 'L');
      Set(column_ + 1, static_cast<char>(character[1]), 'T');
    } else {
      Set(column_, static_cast<char>(character[0]), lone ? 'O' : '.');
    }
    column_ += width;
  }

  int columns_;
  int rows_;
  int column_ = 1;
  int row_ = 1;
  std::vector<std::string> cells_;
  std::vector<std::string> pairs_;
};

/// The raw writes of a console's batches, dropped: the batches' cursor is what is compared.
struct NoOutput final : ConsoleOutput {
  ConsoleTransfer Write(ByteView bytes) override { return {.took = bytes.size()}; }
  ConsoleTransfer WriteWithin(ByteView bytes, ConsoleDeadline) override {
    return {.took = bytes.size()};
  }
};

// Texts of single bytes, pairs (82h leads), a lead byte at the end of a text, blanks.
std::string random_text(std::mt19937& random) {
  static const char* const kPieces[] = {"a", "bc", "\x82\xa0", "\x82\xa2", " ", "xyz", "\x82"};
  std::string text;
  const int pieces = static_cast<int>(random() % 6);
  for (int k = 0; k < pieces; ++k) text += kPieces[random() % 7];
  return text;
}

TEST(ConsoleScreenTest, RefreshesLeaveWhatWritingEveryByteLeaves) {
  // Random operations on small windows, refreshed at random moments: the history, the
  // screen and the cursor equal those of the byte-for-byte terminal, and the model's cursor
  // and lowest row equal the batches' cursor model after every operation.
  struct Window {
    int columns, rows;
  };
  for (const Window window : {Window{8, 4}, Window{5, 3}, Window{10, 2}, Window{7, 1}}) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
      std::mt19937 random(seed);
      Terminal drawn(window.columns, window.rows);
      Terminal streamed(window.columns, window.rows);
      static ConsoleScreen screen;
      NoOutput none;
      ConsoleBatches batches(none);
      batches.cursor().SetWindow(window.columns, window.rows);
      screen.Start(window.columns, window.rows, drawn);
      batches.Clear(/*track=*/true);
      streamed.ClearAll();
      // The byte-for-byte console holds a lead byte that ends a text as the batches do.
      std::string held;
      std::string log;
      for (int step = 0; step < 40; ++step) {
        const unsigned what = random() % 41;
        if (what == 40) {
          log += "clear\n";
          if (!held.empty()) streamed.LoneLead(static_cast<std::uint8_t>(held[0]));
          held.clear();
          screen.Clear();
          batches.Clear(/*track=*/true);
          streamed.ClearAll();
        } else if (what % 10 < 5) {
          std::string text = random_text(random);
          log += "put '" + text + "'\n";
          screen.Put(view_of(text));
          batches.PutText(view_of(text));
          text = held + text;
          held.clear();
          std::size_t leads = 0;
          while (leads < text.size() &&
                 IsLeadByte(static_cast<std::uint8_t>(text[text.size() - 1 - leads]))) {
            ++leads;
          }
          if (leads % 2 == 1) {
            held = text.substr(text.size() - 1);
            text.pop_back();
          }
          streamed.Write(text);
        } else if (what % 10 < 9) {
          // A held lead byte goes out alone before a line end or a move.
          if (!held.empty()) streamed.LoneLead(static_cast<std::uint8_t>(held[0]));
          held.clear();
          if (what % 10 < 8) {
            log += "line end\n";
            screen.LineEnd();
            batches.PutHeldLead();
            if (batches.cursor().OlderTextRight()) batches.cursor().ClearRight();
            batches.PutLineEnd();
            streamed.EndLine();
          } else {
            const int column = static_cast<int>(random() % window.columns) + 1;
            const int row = static_cast<int>(random() % window.rows) + 1;
            log += "place " + std::to_string(column) + "," + std::to_string(row) + "\n";
            screen.Place(column, row);
            batches.Place(column, row);
            streamed.MoveTo(column, row);
          }
        } else {
          log += "refresh\n";
          screen.Refresh();
        }
        ASSERT_EQ(screen.row(), batches.cursor().row()) << log;
        ASSERT_EQ(screen.column(), batches.cursor().column()) << log;
        // (A cursor model that holds a lead byte counts the row as written already.)
        if (held.empty()) {
          ASSERT_EQ(screen.LowestWritten(), batches.cursor().LowestWritten()) << log;
        }
      }
      if (!held.empty()) streamed.LoneLead(static_cast<std::uint8_t>(held[0]));
      screen.PutHeldLead();
      screen.Refresh();
      ASSERT_EQ(drawn.Picture(), streamed.Picture())
          << window.columns << "x" << window.rows << " seed " << seed << "\n"
          << log;
    }
  }
}

/// What a refresh draws, as a line of readable steps.
struct Recorder final : ScreenWriter {
  std::string steps;
  void MoveTo(int column, int row) override {
    steps += '@';
    steps += std::to_string(column);
    steps += ',';
    steps += std::to_string(row);
    steps += ' ';
  }
  void Characters(ByteView characters) override {
    steps += '\'';
    steps.append(characters.begin(), characters.end());
    steps += "' ";
  }
  void LoneLead(std::uint8_t) override { steps += "lone "; }
  void ClearToEnd() override { steps += "K "; }
  void NextLine() override { steps += "NL "; }
  void ClearAll() override { steps += "CLEAR "; }
  void ShowCursor(bool shown) override { steps += shown ? "show " : "hide "; }
};

TEST(ConsoleScreenTest, ARefreshDrawsOnlyWhatChanged) {
  // Each case: operations on a fresh 8x3 screen, a refresh, more operations, and what the
  // second refresh draws. "|" ends a line, ">c,r" places the cursor, "~" refreshes.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::string drawn;
  };
  const Case cases[] = {
      {"nothing changed", "abc|", "", ""},
      {"a short line over a long one", "abcdef|", ">1,1xy|", "@1,1 'xy' K @1,2 "},
      {"one changed cell", "abcdef|", ">3,1Z", "@3,1 'Z' @4,1 "},
      {"a full row waits at its last character", "", "abcdefgh", "@1,1 'abcdefgh' @8,1 'h' "},
      {"a pair at the last column goes to the next row", "abcdefg", "\x82\xa0",
       "@1,2 '\x82\xa0' K @3,2 "},
      {"a row with a pair is drawn whole",
       "\x82\xa0"
       "abc|",
       ">4,1Z",
       "@1,1 '\x82\xa0"
       "aZc' K @5,1 "},
      {"a row that held a pair is drawn whole too",
       "\x82\xa0"
       "abc|",
       ">1,1xyzwv|", "@1,1 'xyzwv' K @1,2 "},
      {"a blank row among text", "ab|cd|ef", ">1,2|", "@1,2 K @1,3 "},
      {"rows that scrolled off come first, then the whole screen", "a|b|c|", "d|",
       "@1,1 'b' K NL 'c' K NL 'd' K NL K @1,3 "},
      {"the cursor alone", "abc", ">2,2", "@2,2 "},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    static ConsoleScreen screen;
    screen.Start(8, 3, recorder);
    const auto run = [&](const std::string& script) {
      std::string text;
      const auto flush = [&] {
        screen.Put(view_of(text));
        text.clear();
      };
      for (std::size_t at = 0; at < script.size(); ++at) {
        if (script[at] == '|') {
          flush();
          screen.LineEnd();
        } else if (script[at] == '>') {
          flush();
          screen.Place(script[at + 1] - '0', script[at + 3] - '0');
          at += 3;
        } else {
          text += script[at];
        }
      }
      flush();
    };
    run(c.before);
    screen.Refresh();
    recorder.steps.clear();
    run(c.after);
    screen.Refresh();
    EXPECT_EQ(recorder.steps, c.drawn) << c.name;
  }
}

TEST(ConsoleScreenTest, AClearWritesTheScrolledRowsFirstAndTheCursorIsShownOnlyOnChange) {
  Recorder recorder;
  static ConsoleScreen screen;
  screen.Start(4, 2, recorder);
  EXPECT_EQ(recorder.steps, "CLEAR ");
  recorder.steps.clear();
  screen.SetCursorShown(false);
  screen.Refresh();
  screen.Refresh();
  EXPECT_EQ(recorder.steps, "hide ");
  recorder.steps.clear();
  // Two rows and a third: row "a" scrolls off, and the clear sends the screen below it
  // first, so that "a" reaches the history before the screen is blanked.
  for (const char* row : {"a", "b"}) {
    screen.Put(view_of(row));
    screen.LineEnd();
  }
  screen.Clear();
  EXPECT_EQ(recorder.steps, "@1,1 'a' K NL 'b' K NL K @1,2 CLEAR ");
  recorder.steps.clear();
  screen.SetCursorShown(true);
  screen.Refresh();
  EXPECT_EQ(recorder.steps, "show ");
}

}  // namespace
}  // namespace torvex
