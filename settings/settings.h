// The current settings and the 55-byte record they are stored in. Below every
// part that uses them: the file dialogues, the preview, the resident update
// and the resident portion's own screen.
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

// The record as it lies in VARKE.CFG, and from +8 on in the resident block.
namespace ConfigRecord {
constexpr uint16_t kSize = 55;
constexpr uint16_t kAttributes = 0;
constexpr uint16_t kActivateCode = 9;
constexpr uint16_t kTerminateCode = 11;
constexpr uint16_t kActivateName = 13;
constexpr uint16_t kTerminateName = 34;
constexpr uint16_t kNameField = kHotkeyNameLength + 1;
constexpr uint16_t kCodeFields[kHotkeyCount] = {kActivateCode, kTerminateCode};
constexpr uint16_t kNameFields[kHotkeyCount] = {kActivateName, kTerminateName};
}  // namespace ConfigRecord

// The record's fields into the current settings, and back. Packing leaves the
// bytes of a name field after its NUL as the record had them.
void settings_from_record(const uint8_t* record);
void settings_to_record(uint8_t* record);

// A hotkey code as the record stores it, low byte first.
uint16_t record_code(const uint8_t* record, Hotkey which);

// What the resident program's screen shows: the nine attributes and the two
// names, from the current settings or from a record (the file's or a block's).
struct Appearance {
  uint8_t attributes[kAttributeCount];
  HotkeyName names[kHotkeyCount];
};

Appearance current_appearance();
Appearance appearance_of_record(const uint8_t* record);
