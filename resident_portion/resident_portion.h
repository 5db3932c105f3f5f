// What the resident portion does with its block, the same on both homes:
// which key is one of its hotkeys, and the screen that ACTIVATE pops up.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

// A key event (shift state high, scan code low) against a hotkey code as
// captured: the scan codes, the Ctrl bits and the Alt bits equal, Shift held
// (either side) exactly when the code holds a Shift bit; the lock and Insert
// states do not count.
bool hotkey_matches(uint16_t code, uint16_t key_event);

// The resident screen: the preview's layout in the values given and the line
// that says Esc closes it, on a screen otherwise blank in 07h.
void draw_resident_screen(const Appearance& look);
