// The mock-up of the resident program's screen: the nine attribute samples and
// the hotkey row.
#pragma once

#include "settings/settings.h"

// Draws one attribute's sample in its current value; selected adds the blink bit.
void draw_sample(AttributeIndex which, bool selected);

// Draws every sample plain, then the hotkey row; on a just-cleared screen.
// From the current settings, or from the values given (a resident block's).
void draw_preview();
void draw_preview(const Appearance& look);

// The hotkey row's places and attributes.
constexpr uint8_t kHotkeyRow = 8;
constexpr uint8_t kHotkeyNameColumns[kHotkeyCount] = {19, 60};
constexpr uint8_t kHotkeyNameAttribute = 0x70;
