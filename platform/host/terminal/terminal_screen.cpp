#include "platform/host/terminal/terminal_screen.h"

#include <stdio.h>
#include <string.h>

#include <string>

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

// East Asian wide or ambiguous glyphs of the table above, one bit per code.
constexpr uint32_t kMayBeWide[8] = {0xFF343AE8, 0x00000000, 0x00000000, 0x00000000,
                                    0x00A62526, 0xFFFE39CF, 0xBFFFFFFF, 0x7DCFFFBF};

constexpr int kUnknown = -1;
constexpr int kTerminalBackground = 8;

int glyph_of(CellLook look) { return look & 0xFF; }
int foreground_of(CellLook look) { return look >> 8 & 0x0F; }
int background_of(CellLook look) { return look >> 12; }
bool is_blank(CellLook look) { return glyph_of(look) == 0x20; }
CellLook blank_look(int background) { return static_cast<CellLook>(0x20 | background << 12); }

// A control sequence with one number, left out where it is the default 1.
std::string csi(int number, char final) {
  std::string sequence = "\x1b[";
  if (number != 1) sequence += std::to_string(number);
  return sequence + final;
}

std::string cursor_position(int row, int column) {
  std::string sequence = "\x1b[";
  if (row > 0) sequence += std::to_string(row + 1);
  if (column > 0) sequence += ";" + std::to_string(column + 1);
  return sequence + "H";
}

// The shortest cursor motion from (from_row, from_column) to (row, column)
// that the terminal has.
std::string shortest_motion(const TerminalTraits& traits, int from_row, int from_column, int row, int column) {
  if (from_row == row && from_column == column) return "";
  std::string best = cursor_position(row, column);
  auto consider = [&best](const std::string& candidate) {
    if (candidate.size() < best.size()) best = candidate;
  };
  if (from_row == row) {
    if (column == 0) consider("\r");
    if (traits.column_address) consider(csi(column + 1, 'G'));
    if (from_column != kUnknown) {
      int distance = column - from_column;
      if (distance > 0) {
        consider(csi(distance, 'C'));
      } else {
        consider(csi(-distance, 'D'));
        consider(std::string(static_cast<size_t>(-distance), '\b'));
      }
    }
  } else if (from_row != kUnknown) {
    int distance = row - from_row;
    std::string vertical = distance > 0 ? csi(distance, 'B') : csi(-distance, 'A');
    if (from_column == column) {
      consider(vertical);
      if (traits.row_address) consider(csi(row + 1, 'd'));
    }
    if (column == 0 && traits.column_address) consider(distance > 0 ? csi(distance, 'E') : csi(-distance, 'F'));
  }
  return best;
}

// Selects the monochrome renditions given (see monochrome_look); kUnknown
// leaves one as it is. Any rendition to end resets all and sets the rest.
void select_renditions(ScreenRenderer::State& state, int foreground, int background, std::string& out) {
  int renditions = foreground != kUnknown ? foreground : state.foreground;
  int reverse = background != kUnknown ? background : state.background;
  if (renditions == state.foreground && reverse == state.background) return;
  const bool unknown = state.foreground == kUnknown || state.background == kUnknown;
  int now = unknown ? 0 : state.foreground | (state.background == 7 ? 8 : 0);
  int wanted = (renditions == kUnknown ? 0 : renditions) | (reverse == 7 ? 8 : 0);
  std::string parameters;
  if (unknown || (now & ~wanted)) {
    parameters = "0";
    now = 0;
  }
  const struct {
    int bit;
    const char* sgr;
  } codes[] = {{kMonoBold, "1"}, {kMonoUnderline, "4"}, {kMonoBlink, "5"}, {8, "7"}};
  for (const auto& code : codes) {
    if ((wanted & code.bit) && !(now & code.bit)) parameters += std::string(parameters.empty() ? "" : ";") + code.sgr;
  }
  out += "\x1b[" + parameters + "m";
  state.foreground = wanted & 7;
  state.background = wanted & 8 ? 7 : kTerminalBackground;
}

// Selects the colours given; kUnknown leaves one as it is.
void select_colours(ScreenRenderer::State& state, int foreground, int background, std::string& out) {
  if (state.traits.monochrome) {
    select_renditions(state, foreground, background, out);
    return;
  }
  std::string parameters;
  if (foreground != kUnknown && foreground != state.foreground) {
    parameters = std::to_string((foreground & 8 ? 90 : 30) + kAnsiColor[foreground & 7]);
    state.foreground = foreground;
  }
  if (background != kUnknown && background != state.background) {
    if (!parameters.empty()) parameters += ';';
    parameters += std::to_string(40 + kAnsiColor[background]);
    state.background = background;
  }
  if (!parameters.empty()) out += "\x1b[" + parameters + "m";
}

// The way to (row, column): a cursor motion, or the cells before it written
// again as they stand when that is shorter and the colours given fit them.
std::string way_to(const ScreenRenderer::State& state, int foreground, int background, int row, int column) {
  std::string motion = shortest_motion(state.traits, state.row, state.column, row, column);
  if (motion.empty() || state.row != row || state.column == kUnknown || state.column > column) return motion;
  std::string glyphs;
  for (int i = row * kColumns + state.column; i < row * kColumns + column; ++i) {
    CellLook look = state.shown[i];
    // A blank shows no foreground, but for an underline.
    bool plain_blank = is_blank(look) && !(state.traits.monochrome && (foreground == kUnknown || (foreground & kMonoUnderline)));
    bool fits = background_of(look) == background && (plain_blank || foreground_of(look) == foreground);
    if (!fits || may_be_wide(static_cast<uint8_t>(glyph_of(look)))) return motion;
    glyphs += kCp437Utf8[glyph_of(look)];
    if (glyphs.size() >= motion.size()) return motion;
  }
  return glyphs;
}

void go_to(ScreenRenderer::State& state, int row, int column, std::string& out) {
  out += way_to(state, state.foreground, state.background, row, column);
  state.row = row;
  state.column = column;
}

// Brings one row of the terminal to the looks wanted.
void draw_row(ScreenRenderer::State& state, const CellLook want[kScreenCells], int row, bool may_erase,
              std::string& out) {
  CellLook* shown = state.shown + row * kColumns;
  const CellLook* wanted = want + row * kColumns;
  auto next_change = [&](int column) {
    while (column < kColumns && shown[column] == wanted[column]) ++column;
    return column;
  };
  for (int column = next_change(0); column < kColumns;) {
    CellLook look = wanted[column];
    if (is_blank(look)) {
      // The blanks wanted from here in one background: written as blanks,
      // or erased when that comes out shorter.
      int end = column;
      int last = column;
      while (end < kColumns && wanted[end] == look) {
        if (shown[end] != look) last = end;
        ++end;
      }
      int count = last - column + 1;
      int next = next_change(last + 1);
      go_to(state, row, column, out);
      const bool to_the_end = end == kColumns && next == kColumns;
      std::string erase = to_the_end ? "\x1b[K" : csi(count, 'X');
      size_t erase_cost = erase.size();
      size_t blanks_cost = static_cast<size_t>(count);
      if (next < kColumns) {
        erase_cost += shortest_motion(state.traits, row, column, row, next).size();
        blanks_cost += shortest_motion(state.traits, row, last + 1, row, next).size();
      }
      // Monochrome blanks written as spaces want no underline; erased, no
      // rendition at all (what a terminal erases to has none), so only
      // normal ones are.
      const int foreground = state.foreground;
      const int background = state.background;
      int kept = kUnknown;
      if (state.traits.monochrome) kept = foreground == kUnknown ? 0 : foreground & ~kMonoUnderline;
      std::string write_select;
      select_colours(state, kept, background_of(look), write_select);
      const int written_foreground = state.foreground;
      const int written_background = state.background;
      state.foreground = foreground;
      state.background = background;
      std::string erase_select;
      select_colours(state, state.traits.monochrome ? 0 : kUnknown, background_of(look), erase_select);
      bool erase_ok = state.traits.monochrome ? background_of(look) == kTerminalBackground : may_erase;
      if (!to_the_end && !state.traits.erase_characters) erase_ok = false;
      if (erase_ok && erase_select.size() + erase_cost < write_select.size() + blanks_cost) {
        out += erase_select + erase;
      } else {
        out += write_select;
        state.foreground = written_foreground;
        state.background = written_background;
        out.append(static_cast<size_t>(count), ' ');
        state.column = last == kColumns - 1 ? kUnknown : last + 1;
      }
      for (int i = column; i <= last; ++i) shown[i] = look;
      column = next;
      continue;
    }
    // A glyph: the cells before it rewritten in the colours selected now, or
    // in its own, whichever is shorter.
    std::string before = way_to(state, state.foreground, state.background, row, column);
    std::string after = way_to(state, foreground_of(look), background_of(look), row, column);
    if (before.size() <= after.size()) out += before;
    select_colours(state, foreground_of(look), background_of(look), out);
    if (before.size() > after.size()) out += after;
    uint8_t glyph = static_cast<uint8_t>(glyph_of(look));
    out += kCp437Utf8[glyph];
    shown[column] = look;
    state.row = row;
    if (column == kColumns - 1) {
      // The next glyph would wrap; a wide one may have wrapped already.
      state.column = kUnknown;
      if (may_be_wide(glyph)) state.row = kUnknown;
    } else {
      state.column = may_be_wide(glyph) ? kUnknown : column + 1;
    }
    column = next_change(column + 1);
  }
}

void draw_rows(ScreenRenderer::State& state, const CellLook want[kScreenCells], bool may_erase, int cursor_row,
               int cursor_column, std::string& out) {
  for (int row = 0; row < kRows; ++row) draw_row(state, want, row, may_erase, out);
  go_to(state, cursor_row, cursor_column, out);
}

// The background most of the wanted blanks from `from` on have.
int commonest_blank_background(const CellLook want[kScreenCells], int from) {
  int counts[kTerminalBackground] = {};
  for (int i = from; i < kScreenCells; ++i) {
    if (is_blank(want[i]) && background_of(want[i]) < kTerminalBackground) ++counts[background_of(want[i])];
  }
  int best = 0;
  for (int background = 1; background < kTerminalBackground; ++background) {
    if (counts[background] > counts[best]) best = background;
  }
  return best;
}

// Shows nothing on the terminal's black: a blank or NUL on a black background.
bool looks_blank(uint16_t cell) {
  uint8_t character = static_cast<uint8_t>(cell);
  bool blank_character = character == 0x00 || character == 0x20 || character == 0xFF;
  return blank_character && (cell >> 12 & 7) == 0;
}

}  // namespace

bool may_be_wide(uint8_t code) { return kMayBeWide[code / 32] >> (code % 32) & 1; }

CellLook monochrome_look(uint16_t cell) {
  uint8_t character = static_cast<uint8_t>(cell);
  uint8_t attribute = static_cast<uint8_t>(cell >> 8);
  bool blank = character == 0x00 || character == 0x20;
  if ((attribute & 0x77) == 0x00) return blank_look(kTerminalBackground);  // invisible
  if ((attribute & 0x77) == 0x70) {
    if (blank) return blank_look(7);
    return static_cast<CellLook>(character | (attribute & 0x80 ? kMonoBlink : 0) << 8 | 7 << 12);
  }
  int renditions = (attribute & 0x08 ? kMonoBold : 0) | (attribute & 0x80 ? kMonoBlink : 0);
  if ((attribute & 0x77) == 0x01) {
    renditions |= kMonoUnderline;
    if (blank) character = 0x00;  // a blank whose underline shows: written as a space, yet no blank
  } else if (blank) {
    return blank_look(kTerminalBackground);
  }
  return static_cast<CellLook>(character | renditions << 8 | kTerminalBackground << 12);
}

CellLook cell_look(uint16_t cell, bool blink_shown) {
  uint8_t character = static_cast<uint8_t>(cell);
  int background = cell >> 12 & 7;
  bool hidden = (cell & 0x8000) && !blink_shown;
  if (hidden || character == 0x00 || character == 0x20) return blank_look(background);
  return static_cast<CellLook>(character | (cell >> 8 & 0x0F) << 8 | background << 12);
}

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
  CellLook want[kScreenCells];
  for (int i = 0; i < kScreenCells; ++i) {
    want[i] = state_.traits.monochrome ? monochrome_look(cells[i]) : cell_look(cells[i], blink_shown);
  }
  bool bce = state_.traits.erase_uses_background && !state_.traits.monochrome;
  if (!valid_) {
    // Unknown content, cursor and colours: everything is erased and drawn,
    // the cursor hidden meanwhile.
    int background = bce ? commonest_blank_background(want, 0) : kTerminalBackground;
    const bool hide = state_.traits.hide_cursor;
    if (hide) out += "\x1b[?25l";
    out += "\x1b[0";
    if (bce) out += ";" + std::to_string(40 + kAnsiColor[background]);
    out += "m\x1b[2J";
    state_.row = kUnknown;
    state_.column = kUnknown;
    state_.foreground = kUnknown;
    state_.background = bce ? background : kUnknown;
    for (CellLook& look : state_.shown) look = blank_look(background);
    draw_rows(state_, want, bce, cursor_row, cursor_column, out);
    if (hide) out += "\x1b[?25h";
    valid_ = true;
    return;
  }
  int first = 0;
  while (first < kScreenCells && state_.shown[first] == want[first]) ++first;
  std::string best;
  State best_state = state_;
  draw_rows(best_state, want, bce, cursor_row, cursor_column, best);
  if (bce && first < kScreenCells) {
    // Or erase the whole screen, or all from the first change on, first,
    // unless the glyphs to write again alone come to more.
    for (int from : {0, first}) {
      size_t glyphs = from == 0 ? 4 : 3;  // ED 2 or ED 0
      for (int i = from; i < kScreenCells && glyphs < best.size(); ++i) {
        if (!is_blank(want[i])) glyphs += strlen(kCp437Utf8[glyph_of(want[i])]);
      }
      if (glyphs >= best.size()) continue;
      State state = state_;
      std::string candidate;
      int background = commonest_blank_background(want, from);
      if (from > 0) go_to(state, first / kColumns, first % kColumns, candidate);
      select_colours(state, kUnknown, background, candidate);
      candidate += from == 0 ? "\x1b[2J" : "\x1b[J";
      for (int i = from; i < kScreenCells; ++i) state.shown[i] = blank_look(background);
      draw_rows(state, want, bce, cursor_row, cursor_column, candidate);
      if (candidate.size() < best.size()) {
        best.swap(candidate);
        best_state = state;
      }
    }
  }
  out += best;
  state_ = best_state;
}

void ScreenRenderer::finish(const uint16_t cells[kScreenCells], int cursor_row, int cursor_column,
                            std::string& out) {
  // A frame leaves the cursor shown.
  out += valid_ || !state_.traits.hide_cursor ? "\x1b[0m" : "\x1b[0m\x1b[?25h";
  state_.foreground = kUnknown;
  state_.background = kUnknown;
  // The prompt goes on a line of its own, where the PC's next line would begin.
  int row = cursor_column == 0 ? cursor_row : cursor_row + 1;
  bool text_below = false;
  for (int i = row * kColumns; i < kScreenCells; ++i) {
    if (!looks_blank(cells[i])) text_below = true;
  }
  if (text_below || row >= kRows) {
    out += "\x1b[25;1H\r\n";
  } else {
    out += shortest_motion(state_.traits, state_.row, state_.column, row, 0);
  }
  state_.row = kUnknown;
  state_.column = kUnknown;
}

}  // namespace host
