// Turning a keystroke with its shift state into a hotkey's code and name.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

// One name per scan code from 00h to 80h; "NOP" where a code cannot be a hotkey.
constexpr int kKeyNameCount = 0x81;
constexpr int kKeyNameSlot = 15;
extern const char KeyNameTable[kKeyNameCount][kKeyNameSlot];

// Waits for a key that can be a hotkey and returns its whole key event; its
// name, prefixed with the shift keys held, filled with blanks or cut to 20
// characters, goes into `name`. Keys that cannot be hotkeys are passed over
// and leave `name` as it was.
uint16_t compose_hotkey_name(HotkeyName& name);
