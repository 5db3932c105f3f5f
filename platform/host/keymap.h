// Characters as keys of the US PC keyboard: the scan code, the character code
// the BIOS reports, and the shift keys that typing it takes.
#pragma once

#include "platform/host/machine.h"

namespace host {

// The key that types byte `c` (printable ASCII, or a control code as Ctrl with
// a key, Tab, Enter, Backspace or Esc). False for bytes no single key types.
bool key_for_character(unsigned char c, Key& key);

// The scan code of the key whose unshifted character is `c` (a digit, a lower
// case letter or punctuation), or 0.
uint8_t scan_code_of(unsigned char c);

}  // namespace host
