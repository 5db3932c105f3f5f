/*
 * Holds the program's one set of current settings and moves it to and from the record byte by
 * byte, at the offsets ConfigRecord gives. Names read from a record go through name_of_field,
 * which bounds and ends them, whether they land in the current settings or in an Appearance. An
 * Appearance is a copy, so later changes to the settings do not reach it.
 */
#include "settings/settings.h"

uint8_t AttributeSet[kAttributeCount] = {0x1F, 0x1F, 0x0E, 0x04, 0x1F, 0x1E, 0x40, 0x30, 0x40};
HotkeyName hotkey_names[kHotkeyCount] = {{"SHIFT-ALT-H         "}, {"SHIFT-ALT-T         "}};
// Shift state high, scan code low: 0A23h is left Shift (02h) and Alt (08h) with scan code 23h.
uint16_t hotkey_codes[kHotkeyCount] = {0x0A23, 0x0A14};

namespace {

// Up to the field's first NUL, and never more than 20 characters.
void name_of_field(HotkeyName& name, const uint8_t* field) {
  int length = 0;
  // The length is tested first, so a field without a NUL gives 20 characters and its 21st byte is
  // not read.
  while (length < kHotkeyNameLength && field[length] != 0) {
    name.text[length] = static_cast<char>(field[length]);
    ++length;
  }
  // length is at most 20 here, the last index of text.
  name.text[length] = 0;
}

}  // namespace

uint16_t record_code(const uint8_t* record, Hotkey which) {
  const uint8_t* code = record + ConfigRecord::kCodeFields[which];
  // Bytes 23h, 0Ah give 0A23h. Putting it together by bytes works at the odd offsets 9 and 11 and
  // in any host byte order.
  return static_cast<uint16_t>(code[0] | code[1] << 8);
}

void settings_from_record(const uint8_t* record) {
  for (uint8_t k = 0; k < kAttributeCount; ++k) AttributeSet[k] = record[ConfigRecord::kAttributes + k];
  for (uint8_t h = 0; h < kHotkeyCount; ++h) {
    hotkey_codes[h] = record_code(record, static_cast<Hotkey>(h));
    name_of_field(hotkey_names[h], record + ConfigRecord::kNameFields[h]);
  }
}

void settings_to_record(uint8_t* record) {
  for (uint8_t k = 0; k < kAttributeCount; ++k) record[ConfigRecord::kAttributes + k] = AttributeSet[k];
  for (uint8_t h = 0; h < kHotkeyCount; ++h) {
    uint8_t* code = record + ConfigRecord::kCodeFields[h];
    code[0] = static_cast<uint8_t>(hotkey_codes[h]);
    code[1] = static_cast<uint8_t>(hotkey_codes[h] >> 8);
    // The name and its NUL; the field's bytes after the NUL keep what they held.
    uint8_t* field = record + ConfigRecord::kNameFields[h];
    int i = 0;
    for (; i < kHotkeyNameLength && hotkey_names[h].text[i] != 0; ++i) {
      field[i] = static_cast<uint8_t>(hotkey_names[h].text[i]);
    }
    // i has stopped at the name's end, at most 20, so the NUL stays inside the 21-byte field.
    field[i] = 0;
  }
}

Appearance current_appearance() {
  Appearance look;
  for (uint8_t k = 0; k < kAttributeCount; ++k) look.attributes[k] = AttributeSet[k];
  for (uint8_t h = 0; h < kHotkeyCount; ++h) look.names[h] = hotkey_names[h];
  return look;
}

// Leaves the current settings untouched, so another record's look can be shown without loading it.
Appearance appearance_of_record(const uint8_t* record) {
  Appearance look;
  for (uint8_t k = 0; k < kAttributeCount; ++k) look.attributes[k] = record[ConfigRecord::kAttributes + k];
  for (uint8_t h = 0; h < kHotkeyCount; ++h) name_of_field(look.names[h], record + ConfigRecord::kNameFields[h]);
  return look;
}
