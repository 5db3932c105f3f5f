// Characters as keys of the US PC keyboard: the scan code, the character code
// the BIOS reports, and the shift keys that typing it takes.
#pragma once

#include "platform/host/emulated_pc/machine.h"

namespace host {

// The key that types byte `c` (printable ASCII, or a control code as Ctrl with
// a key, Tab, Enter, Backspace or Esc). False for bytes no single key types.
bool key_for_character(unsigned char c, Key& key);

// The character that the key typing `plain` types with Shift (`plain` itself
// for a key without a shifted character).
unsigned char shifted_character(unsigned char plain);

}  // namespace host
