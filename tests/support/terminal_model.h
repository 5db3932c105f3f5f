// A small model of a terminal for the tests: it takes the bytes the terminal
// front end sends (cursor motions, SGR colours and renditions, erasing in the
// current background and no rendition as xterm does, UTF-8 text, xterm's
// alternate screen) and keeps the grid of what a user would see, and which
// cells each feed wrote.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// Bytes go through take, a state machine that hands finished glyphs to put and finished control
// sequences to control. Its state outlives a feed, so a sequence or a UTF-8 character split
// between two feeds is still completed. The grid is stored row by row, and the cursor is kept
// inside it.
class TerminalModel {
 public:
  struct Cell {
    std::string glyph = " ";
    int foreground = 39;  // SGR numbers; 39 and 49 are the terminal's defaults
    int background = 49;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
  };

  explicit TerminalModel(int rows = 25, int columns = 80)
      : rows_(rows), columns_(columns), grid_(rows * columns) {}

  // The record of written cells starts afresh here, while the grid, cursor and colours carry over
  // from earlier feeds.
  void feed(const std::string& bytes) {
    written_.clear();
    for (char c : bytes) take(static_cast<unsigned char>(c));
  }

  const Cell& cell(int row, int column) const { return grid_[row * columns_ + column]; }
  std::string row_text(int row) const {
    std::string text;
    for (int column = 0; column < columns_; ++column) text += cell(row, column).glyph;
    return text;
  }
  // Each row is searched by itself, so text that runs over the end of a row is not found.
  bool shows(const std::string& text) const {
    for (int row = 0; row < rows_; ++row) {
      if (row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Cells written by the last feed, as row * columns + column.
  const std::set<int>& written() const { return written_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  int foreground() const { return foreground_; }  // the colours selected, as SGR numbers
  int background() const { return background_; }
  int clears() const { return clears_; }
  bool alternate() const { return alternate_; }

 private:
  void take(unsigned char c) {
    // Tested before any state, so these two bytes also drop a half-received UTF-8 character.
    if (c == 0x18 || c == 0x1A) {  // CAN and SUB end a sequence
      state_ = kText;
      pending_ = 0;
      return;
    }
    if (state_ == kEscape) {
      state_ = c == '[' ? kCsi : kText;
      parameters_.clear();
      return;
    }
    if (state_ == kCsi) {
      // A byte from 0x40 to 0x7E ends the sequence and selects its action; digits, semicolons and
      // the question mark before it are collected as parameters.
      if (c >= 0x40 && c <= 0x7E) {
        control(c);
        state_ = kText;
      } else {
        parameters_ += static_cast<char>(c);
      }
      return;
    }
    if (pending_ > 0) {
      glyph_ += static_cast<char>(c);
      if (--pending_ == 0) put(glyph_);
      return;
    }
    switch (c) {
      case 0x1B: state_ = kEscape; return;
      case '\r': column_ = 0; wrap_ = false; return;
      // While a wrap is waiting, the cursor already stands on the last column, so a backspace just
      // cancels the wrap.
      case '\b': if (column_ > 0 && !wrap_) --column_; wrap_ = false; return;
      case '\n': line_feed(); return;
      case 0x07: return;
      default: break;
    }
    if (c < 0x20) return;
    glyph_ = std::string(1, static_cast<char>(c));
    // The lead byte tells how many bytes follow: 0xE2, which starts the box-drawing characters,
    // gives 2, and the glyph is put once both have arrived.
    pending_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (pending_ == 0) put(glyph_);
  }

  // The added semicolon closes the last number, and an empty parameter reads as 0, so the list has
  // at least one entry and control can use n[0] unchecked. "?25" gives 25, and "5;" gives 5 and 0.
  std::vector<int> numbers() const {
    std::vector<int> list;
    std::string digits;
    for (char c : parameters_ + ";") {
      if (c == ';') {
        list.push_back(digits.empty() ? 0 : std::stoi(digits));
        digits.clear();
      } else if (c >= '0' && c <= '9') {
        digits += c;
      }
    }
    return list;
  }

  void control(unsigned char final) {
    std::vector<int> n = numbers();
    bool is_private = !parameters_.empty() && parameters_[0] == '?';
    // For motions and erasing, a missing or zero count means one.
    int count = n[0] > 0 ? n[0] : 1;
    switch (final) {
      case 'H':
        // Positions are sent counting from 1 and kept counting from 0: parameters "5;10" put the
        // cursor at row 4, column 9.
        row_ = clamp((n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1, rows_);
        column_ = clamp((n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1, columns_);
        wrap_ = false;
        break;
      case 'A': row_ = clamp(row_ - count, rows_); wrap_ = false; break;
      case 'B': row_ = clamp(row_ + count, rows_); wrap_ = false; break;
      case 'E': row_ = clamp(row_ + count, rows_); column_ = 0; wrap_ = false; break;
      case 'F': row_ = clamp(row_ - count, rows_); column_ = 0; wrap_ = false; break;
      case 'C': column_ = clamp(column_ + count, columns_); wrap_ = false; break;
      case 'D': column_ = clamp(column_ - count, columns_); wrap_ = false; break;
      case 'G': column_ = clamp(count - 1, columns_); wrap_ = false; break;
      case 'd': row_ = clamp(count - 1, rows_); wrap_ = false; break;
      // Erasing stops at the end of the row and leaves the cursor alone: at column 78 of 80, a
      // count of 5 blanks columns 78 and 79.
      case 'X': erase(row_ * columns_ + column_, row_ * columns_ + std::min(columns_, column_ + count)); break;
      case 'K':
        if (n[0] == 0) erase(row_ * columns_ + column_, row_ * columns_ + columns_);
        break;
      case 'J':
        if (n[0] == 0) erase(row_ * columns_ + column_, rows_ * columns_);
        if (n[0] == 2) {
          erase(0, rows_ * columns_);
          ++clears_;
        }
        break;
      case 'm':
        // Numbers apply from left to right, so "0;1;33" resets first and then selects bold and
        // foreground 33. A bare CSI m reads as 0 and resets too.
        for (int value : n) {
          if (value == 0) {
            foreground_ = 39;
            background_ = 49;
            renditions_ = Cell();
          } else if (value == 1 || value == 22) {
            renditions_.bold = value == 1;
          } else if (value == 4 || value == 24) {
            renditions_.underline = value == 4;
          } else if (value == 5 || value == 25) {
            renditions_.blink = value == 5;
          } else if (value == 7 || value == 27) {
            renditions_.reverse = value == 7;
          } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
            foreground_ = value;
          } else if (value >= 40 && value <= 47) {
            background_ = value;
          }
        }
        break;
      case 'h':
      case 'l':
        if (is_private && n[0] == 25) cursor_visible_ = final == 'h';
        if (is_private && n[0] == 1049) switch_screen(final == 'h');
        break;
      default:
        break;
    }
  }

  // Entering saves the cursor and shows a blank screen; leaving shows the
  // normal screen again and puts the cursor back.
  void switch_screen(bool enter) {
    // Entering twice must not save again, or the alternate screen would overwrite the saved normal
    // one.
    if (enter == alternate_) return;
    alternate_ = enter;
    if (enter) {
      saved_grid_ = grid_;
      saved_row_ = row_;
      saved_column_ = column_;
      grid_.assign(rows_ * columns_, Cell{});
    } else {
      grid_ = saved_grid_;
      row_ = saved_row_;
      column_ = saved_column_;
      wrap_ = false;
    }
  }

  void erase(int from, int to) {
    for (int i = from; i < to; ++i) {
      // The blank takes the selected colours, while bold, underline, blink and reverse fall back
      // to off.
      grid_[i] = Cell{" ", foreground_, background_};
      written_.insert(i);
    }
  }

  void put(const std::string& glyph) {
    // A glyph in the last column leaves the cursor there, and the move to the next row waits for
    // the next glyph. Wrapping at once would scroll the screen as soon as its bottom right cell
    // was written.
    if (wrap_) {
      column_ = 0;
      line_feed();
    }
    Cell cell = renditions_;
    cell.glyph = glyph;
    cell.foreground = foreground_;
    cell.background = background_;
    grid_[row_ * columns_ + column_] = cell;
    written_.insert(row_ * columns_ + column_);
    if (column_ + 1 < columns_) {
      ++column_;
    } else {
      wrap_ = true;
    }
  }

  void line_feed() {
    wrap_ = false;
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    // On the bottom row the cursor stays put and the grid moves up: the top row is dropped and a
    // row of default cells is added below.
    grid_.erase(grid_.begin(), grid_.begin() + columns_);
    grid_.resize(rows_ * columns_);
  }

  static int clamp(int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; }

  enum State { kText, kEscape, kCsi };
  int rows_;
  int columns_;
  std::vector<Cell> grid_;
  State state_ = kText;
  std::string parameters_;
  std::string glyph_;
  // Continuation bytes still awaited for the character in glyph_.
  int pending_ = 0;
  int row_ = 0;
  int column_ = 0;
  // Set after a write to the last column; cursor motions, CR, BS and LF clear it, so the next
  // glyph then lands at the cursor.
  bool wrap_ = false;
  int foreground_ = 39;
  int background_ = 49;
  Cell renditions_;  // the bold, underline, blink and reverse selected
  bool cursor_visible_ = true;
  int clears_ = 0;
  std::set<int> written_;
  bool alternate_ = false;
  std::vector<Cell> saved_grid_;
  int saved_row_ = 0;
  int saved_column_ = 0;
};

// The control sequences in `bytes` that a terminal without hpa, cnl, vpa, ech
// and civis lacks: CSI n G, E, F, d and X, and CSI ? 25 l or h.
inline std::string sequences_beyond_a_vt100(const std::string& bytes) {
  std::string found;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;?", at + 2);
    // A sequence cut off at the end of the bytes has no final byte to judge, so the scan ends
    // there.
    if (end == std::string::npos) break;
    // The escape byte is left out to keep the result printable: ESC [ 12 G is listed as "[12G".
    const std::string sequence = bytes.substr(at + 1, end - at);
    if (std::string("GEFdX").find(bytes[end]) != std::string::npos || sequence.rfind("[?25", 0) == 0) {
      found += sequence + " ";
      // Keeps a failure message short when the bytes hold many such sequences.
      if (found.size() > 80) return found + "...";
    }
  }
  return found;
}

}  // namespace testing_support
