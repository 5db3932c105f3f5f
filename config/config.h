// The current settings, the 55-byte record of VARKE.CFG, and the two file
// dialogues: loading at the start of the run, saving at its end.
#pragma once

#include <stdint.h>

// The attributes in storage order, the order of the record and of the
// resident block.
enum AttributeIndex : uint8_t {
  kBorder,
  kTextHighlighted,
  kTextNormal,
  kErrorString,
  kCommandHighlighted,
  kCommandNormal,
  kTitle,
  kModeIndicator,
  kHeaderString,
  kAttributeCount
};

enum Hotkey : uint8_t { kActivate, kTerminate, kHotkeyCount };

constexpr int kHotkeyNameLength = 20;

// At most 20 characters and a NUL; names made by the program have exactly 20,
// a name loaded from the file may be shorter.
struct HotkeyName {
  char text[kHotkeyNameLength + 1];
};

// The current settings, one program-wide set.
extern uint8_t AttributeSet[kAttributeCount];
extern HotkeyName hotkey_names[kHotkeyCount];
extern uint16_t hotkey_codes[kHotkeyCount];

// The record as it lies in VARKE.CFG.
namespace ConfigRecord {
constexpr uint16_t kSize = 55;
constexpr uint16_t kAttributes = 0;
constexpr uint16_t kActivateCode = 9;
constexpr uint16_t kTerminateCode = 11;
constexpr uint16_t kActivateName = 13;
constexpr uint16_t kTerminateName = 34;
constexpr uint16_t kNameField = kHotkeyNameLength + 1;
}  // namespace ConfigRecord

// Prints the banner and opens VARKE.CFG (or offers to create it) and loads
// the settings. Returns only with the file open; otherwise it ends the run
// with exit status 3.
void load_configuration();

// Asks whether to save, then writes the record (and updates the resident
// portion) or leaves the file alone. Reports its own failures; always returns.
void save_dialog();

// Standard output, every newline written as CR LF: a text as it stands, or a
// line with a newline added.
void write_text(const char* text);
void write_line(const char* text);
