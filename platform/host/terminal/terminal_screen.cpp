#include "platform/host/terminal/terminal_screen.h"

#include <stdio.h>

namespace host {

const char kCp437Utf8[256][4] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 0xh
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 1xh
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 2xh
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 3xh
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 4xh
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 5xh
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 6xh
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 7xh
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 8xh
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 9xh
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // Axh
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // Bxh
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // Cxh
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // Dxh
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // Exh
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",  // Fxh
};

namespace {

// PC colour order (blue, green, red bits) to ANSI order (red, green, blue bits).
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void move_to(int row, int column, std::string& out) {
  char sequence[32];
  snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, column + 1);
  out += sequence;
}

// Shows nothing on the terminal's black: a blank or NUL on a black background.
bool looks_blank(uint16_t cell) {
  uint8_t character = static_cast<uint8_t>(cell);
  bool blank_character = character == 0x00 || character == 0x20 || character == 0xFF;
  return blank_character && (cell >> 12 & 7) == 0;
}

}  // namespace

std::string attribute_sgr(uint8_t attribute) {
  int foreground = (attribute & 0x08 ? 90 : 30) + kAnsiColor[attribute & 7];
  int background = 40 + kAnsiColor[attribute >> 4 & 7];
  char sequence[32];
  snprintf(sequence, sizeof sequence, "\x1b[0;%d;%dm", foreground, background);
  return sequence;
}

bool any_blinking(const uint16_t cells[kScreenCells]) {
  for (int i = 0; i < kScreenCells; ++i) {
    if (cells[i] & 0x8000) return true;
  }
  return false;
}

void ScreenRenderer::render(const uint16_t cells[kScreenCells], bool blink_shown, int cursor_row,
                            int cursor_column, std::string& out) {
  size_t start = out.size();
  bool full = !valid_;
  if (full) {
    out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    sgr_ = -1;
  }
  // Where the terminal's cursor stands while cells go out; -1 when unknown
  // (after a glyph that may be wide, or at the end of a row).
  int at = -1;
  for (int i = 0; i < kScreenCells; ++i) {
    uint16_t cell = cells[i];
    bool hidden = (cell & 0x8000) && !blink_shown;
    if (!full && cell == sent_[i] && hidden == sent_hidden_[i]) continue;
    if (out.size() == start) out += "\x1b[?25l";  // no cursor flying over the screen
    sent_[i] = cell;
    sent_hidden_[i] = hidden;
    if (at != i) move_to(i / kColumns, i % kColumns, out);
    uint8_t attribute = static_cast<uint8_t>(cell >> 8);
    if (sgr_ != (attribute & 0x7F)) {
      sgr_ = attribute & 0x7F;
      out += attribute_sgr(attribute);
    }
    uint8_t character = hidden ? ' ' : static_cast<uint8_t>(cell);
    out += kCp437Utf8[character];
    bool ascii = character >= 0x20 && character < 0x7F;
    at = ascii && (i + 1) % kColumns != 0 ? i + 1 : -1;
  }
  valid_ = true;
  bool drawn = out.size() != start;
  if (drawn || cursor_row != sent_cursor_row_ || cursor_column != sent_cursor_column_) {
    move_to(cursor_row, cursor_column, out);
    sent_cursor_row_ = cursor_row;
    sent_cursor_column_ = cursor_column;
  }
  if (drawn) out += "\x1b[?25h";
}

void ScreenRenderer::finish(const uint16_t cells[kScreenCells], int cursor_row, int cursor_column,
                            std::string& out) {
  out += "\x1b[0m\x1b[?25h";
  sgr_ = -1;
  // The prompt goes on a line of its own, where the PC's next line would begin.
  int row = cursor_column == 0 ? cursor_row : cursor_row + 1;
  bool text_below = false;
  for (int i = row * kColumns; i < kScreenCells; ++i) {
    if (!looks_blank(cells[i])) text_below = true;
  }
  if (text_below || row >= kRows) {
    out += "\x1b[25;1H\r\n";
  } else {
    move_to(row, 0, out);
  }
  sent_cursor_row_ = -1;
}

}  // namespace host
