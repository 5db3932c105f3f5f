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
// cursor below the 25 rows.
inline constexpr char kLeaveScreen[] = "\x18\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

class ScreenRenderer {
 public:
  // Appends the bytes that show `cells` (character low byte, attribute high
  // byte), blinking cells with their foreground shown or hidden, and put the
  // cursor at (cursor_row, cursor_column). Only cells that look different
  // from the last frame are sent; nothing at all when nothing changed.
  void render(const uint16_t cells[kScreenCells], bool blink_shown, int cursor_row, int cursor_column,
              std::string& out);

  // The terminal's content is unknown (at start, after a resize): the next
  // render clears it and sends every cell.
  void invalidate() { valid_ = false; }

  // After the last frame: default colours, the cursor shown and placed where
  // the shell prompt should follow (after the last line written, or below the
  // screen when there is text under the cursor).
  void finish(const uint16_t cells[kScreenCells], int cursor_row, int cursor_column, std::string& out);

 private:
  uint16_t sent_[kScreenCells] = {};
  bool sent_hidden_[kScreenCells] = {};
  bool valid_ = false;
  int sent_cursor_row_ = -1;
  int sent_cursor_column_ = -1;
  int sgr_ = -1;  // the attribute whose colours are selected, -1 unknown
};

}  // namespace host
