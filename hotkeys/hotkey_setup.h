// HotKey Setup: capturing the ACTIVATE and TERMINATE hotkeys in turn.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

// 1 when the user pressed Esc (editing ends), 0 for Enter (to Color Setup).
int16_t run_hotkey_setup();

// Captures one key for the hotkey. Returns the scan code of Esc, Tab or Enter
// when one of them was pressed (the hotkey unchanged), else 0, whether the key
// was taken or refused for having the other hotkey's name.
int16_t edit_hotkey(Hotkey hotkey);
