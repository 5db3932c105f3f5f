// Color Setup: walking the nine attributes and stepping each through the colours.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

struct ColorEditorEntry {
  AttributeIndex attribute;
  const char* label;  // 42 characters, so each label covers the one before
};

// 1 when the user pressed Esc (editing ends), 0 for Enter (to HotKey Setup).
int16_t run_color_setup();

// Edits one attribute until Enter, Esc, Left or Right; returns that scan code.
int16_t edit_attribute(const ColorEditorEntry& entry);
