// The emulated PC screen as a terminal shows it: the PC character set in
// UTF-8, PC attributes as SGR colours, and the bytes that bring a terminal
// from the frame last sent to the next one. Pure: cells in, bytes out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/host/emulated_pc/machine.h"

namespace host {

constexpr int kScreenCells = kRows * kColumns;

// Code page 437 in UTF-8 for all 256 codes; 00h shows as a blank.
extern const char kCp437Utf8[256][4];

// Each half of the PC's blink cycle (about 1.9 Hz on CGA and VGA).
constexpr int kBlinkHalfPeriodMs = 267;

// The SGR sequence that selects an attribute's colours; the blink bit is left
// to the caller.
std::string attribute_sgr(uint8_t attribute);

// Whether any cell has the blink bit set.
bool any_blinking(const uint16_t cells[kScreenCells]);

// Sent by the signal handlers, perhaps in the middle of a frame: CAN ends
// any sequence cut short, then default colours, the cursor shown, and the
// cursor below the 25 rows. The second for a terminal that cannot hide it.
inline constexpr char kLeaveScreen[] = "\x18\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
inline constexpr char kLeaveScreenCursorAlone[] = "\x18\x1b[0m\x1b[25;1H\r\n";

// What a terminal shows in one cell: the glyph's code, its foreground and
// background. A blank shows no foreground, so blanks keep 0 there; a
// background of 8 is the terminal's own, left by an erase in default colours.
using CellLook = uint16_t;

// How a cell looks on the terminal in this blink phase.
CellLook cell_look(uint16_t cell, bool blink_shown);

// How a cell of the monochrome adapter looks, as an MDA monitor shows its
// attribute: invisible (00h, 08h, 80h, 88h), reverse (70h; the intensity bit
// does not show in it), underlined (foreground 1 on background 0), otherwise
// normal; bright with bit 3, blinking with bit 7. The foreground holds the
// renditions (kMonoBold, kMonoUnderline, kMonoBlink), the background is 7 for
// reverse and 8, the terminal's own, for normal. The terminal blinks itself.
enum MonoRendition { kMonoBold = 1, kMonoUnderline = 2, kMonoBlink = 4 };
CellLook monochrome_look(uint16_t cell);

// The sequences the renderer may use, for this terminal; by default those of
// xterm and its kind. Without one of the moves, the cursor goes by CUP.
struct TerminalTraits {
  bool erase_uses_background = true;  // bce: erased cells take the current background
  // The monochrome adapter's screen: SGR bold, underline, blink and reverse
  // only, no colour, and SGR 0 to turn any of them off (as a VT100 has it).
  bool monochrome = false;
  // hpa, CSI n G; a terminal that has it has CNL and CPL (CSI n E and F) as
  // well, which terminfo has no names for. A VT100 has none of them.
  bool column_address = true;
  bool row_address = true;       // vpa, CSI n d
  bool erase_characters = true;  // ech, CSI n X
  bool hide_cursor = true;       // civis, CSI ? 25 l, while a frame is drawn whole
};

// Whether a terminal may draw the glyph of this code two cells wide (East
// Asian wide or ambiguous), so that the cursor's column after it is unknown.
bool may_be_wide(uint8_t code);

class ScreenRenderer {
 public:
  explicit ScreenRenderer(TerminalTraits traits = TerminalTraits()) { state_.traits = traits; }

  // Appends the bytes that show `cells` (character low byte, attribute high
  // byte), blinking cells with their foreground shown or hidden, and put the
  // cursor at (cursor_row, cursor_column). Only cells that look different
  // from the last frame are sent, in the fewest bytes this renderer finds;
  // nothing at all when nothing looks different.
  void render(const uint16_t cells[kScreenCells], bool blink_shown, int cursor_row, int cursor_column,
              std::string& out);

  // The terminal's content is unknown (at start, after a resize): the next
  // render clears it and sends every cell.
  void invalidate() { valid_ = false; }

  // After the last frame: default colours, the cursor shown and placed where
  // the shell prompt should follow (after the last line written, or below the
  // screen when there is text under the cursor).
  void finish(const uint16_t cells[kScreenCells], int cursor_row, int cursor_column, std::string& out);

  // What the terminal is taken to show, the cursor and the colours selected.
  // -1 is unknown; a column is unknown after a glyph that may be wide and in
  // the last column, where the next glyph would wrap.
  struct State {
    CellLook shown[kScreenCells];
    int row;
    int column;
    int foreground;
    int background;
    // With monochrome, foreground and background hold renditions (monochrome_look).
    TerminalTraits traits;
  };

 private:
  State state_ = {};
  bool valid_ = false;
};

}  // namespace host
