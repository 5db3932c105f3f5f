/*
 * Matches key events to hotkey codes by masked comparison, and paints the pop-up screen from blank
 * rows up.
 */
#include "resident_portion/resident_portion.h"

#include "console/video.h"
#include "preview/preview.h"

namespace {

constexpr uint16_t kShift = 0x0300, kCtrl = 0x0400, kAlt = 0x0800, kScan = 0x00FF;

const char kBlankRow[] =
    "                                                                                ";

// Both entries start at column 29; the three leading blanks leave room for ESC.
const ScreenText kCloseLine[] = {
    {16, 29, 0x0F, "   -Close This Screen"},
    {16, 29, 0x70, "ESC"},
};

}  // namespace

bool hotkey_matches(uint16_t code, uint16_t key_event) {
  const uint16_t exact = kScan | kCtrl | kAlt;
  if ((code & exact) != (key_event & exact)) return false;
  // Code 012Eh matches event 022Eh, since both reduce to true, but not 002Eh.
  return ((code & kShift) != 0) == ((key_event & kShift) != 0);
}

void draw_resident_screen(const Appearance& look) {
  for (uint8_t row = 0; row < 25; ++row) put_text(row, 0, 0x07, kBlankRow);
  draw_preview(look);
  put_texts(kCloseLine);
}
