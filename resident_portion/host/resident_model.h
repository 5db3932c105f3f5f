// The resident portion of Varnholt-Kesterly as the Linux home runs it: on the
// emulated PC that platform/pc.h drives (host::machine()), over a block that
// lies in its real-mode memory. varke-resident feeds it its terminal's keys;
// the tests feed it key events after a VARKECFG run on the scripted PC.
//
// It takes key events one by one, as its INT 16h handler would see them
// (shift state high, scan code low, as read_key_event gives):
//   - ACTIVATE (+17) in text mode 2, 3 or 7 saves the 4000 bytes of the screen
//     and the cursor and draws the resident screen in the values the block
//     holds now (draw_resident_screen); in another mode: the error tone;
//   - while its screen is up, Esc restores screen and cursor exactly; every
//     other key, the hotkeys included, does nothing;
//   - TERMINATE (+19) removes it when the INT 16h vector still points at its
//     entry (the vector gets back the far jump's target at +90); else the
//     error tone, and it stays with its block intact;
//   - every other key passes. ACTIVATE is tried before TERMINATE.
// A removed resident passes every key. The error tone is the program's own,
// through the emulated timer and speaker ports.
//
// Usage, after a run on the scripted PC (which stays attached):
//   host::ResidentPortion resident(0x9000, 0x0100);  // where it was loaded
//   resident.key(0x0A23);  // Taken::kPoppedUp; the screen is the resident's
//   resident.key(0x0001);  // Esc: Taken::kClosed, the screen as before
#pragma once

#include <stdint.h>

#include "settings/settings.h"

namespace host {

class ResidentPortion {
 public:
  enum class Taken {
    kPassed,    // not a hotkey of its: the caller gets it
    kPoppedUp,  // ACTIVATE: its screen is up
    kClosed,    // Esc while up: the screen is back as it was
    kIgnored,   // any other key while up
    kRemoved,   // TERMINATE: the vector is the previous one again
    kRefused,   // a hotkey that cannot act here: the error tone
  };

  // The entry of its INT 16h handler, where its block begins.
  ResidentPortion(uint16_t segment, uint16_t offset);

  Taken key(uint16_t key_event);

  bool up() const { return up_; }
  // Whether the key event is ACTIVATE or TERMINATE by the block now.
  bool hotkey(uint16_t key_event) const;
  bool removed() const { return removed_; }

  // While up: draws the resident screen again when the block's attributes or
  // names differ from those shown (a save meanwhile); true when it did.
  bool refresh();

 private:
  uint8_t block_byte(uint16_t at) const;
  uint16_t block_word(uint16_t at) const;
  void read_record(uint8_t record[ConfigRecord::kSize]) const;
  void draw();
  Taken terminate();

  uint16_t segment_;
  uint16_t offset_;
  bool up_ = false;
  bool removed_ = false;
  uint8_t shown_[ConfigRecord::kSize] = {};  // the record drawn
  uint8_t saved_screen_[4000] = {};
  uint16_t saved_screen_segment_ = 0;
  uint8_t saved_row_ = 0;
  uint8_t saved_column_ = 0;
};

}  // namespace host
