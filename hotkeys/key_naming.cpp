#include "hotkeys/key_naming.h"

#include "console/bios.h"

// Codes 54h to 80h are what the BIOS reports for some combinations in place of
// the key's own code; their rows name the key alone, the shift byte adds the rest.
const char KeyNameTable[kKeyNameCount][kKeyNameSlot] = {
    "NOP", "ESC",                                                           // 00h-01h
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=",             // 02h-0Dh
    "BACKSPACE", "TAB",                                                     // 0Eh-0Fh
    "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]",             // 10h-1Bh
    "RETURN", "CTRL",                                                       // 1Ch-1Dh
    "A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "`",             // 1Eh-29h
    "SHIFT", "\\",                                                          // 2Ah-2Bh
    "Z", "X", "C", "V", "B", "N", "M", ",", ".", "/",                       // 2Ch-35h
    "SHIFT", "*", "ALT", "SPACE", "CAPS_LOCK",                              // 36h-3Ah
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",            // 3Bh-44h
    "NUM_LOCK", "SCROLL_LOCK",                                              // 45h-46h
    "HOME", "UP", "PGUP", "KEYPAD -", "LEFT", "KEYPAD 5", "RIGHT",          // 47h-4Dh
    "KEYPAD +", "END", "DOWN", "PGDN", "INS", "DEL",                        // 4Eh-53h
    "NOP", "NOP", "NOP", "NOP", "NOP", "NOP", "NOP", "NOP", "NOP", "NOP",   // 54h-5Dh: Shift+F1-F10
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",            // 5Eh-67h: Ctrl+F1-F10
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",            // 68h-71h: Alt+F1-F10
    "*", "LEFT", "RIGHT", "END", "PGDN", "HOME",                            // 72h-77h: Ctrl+PrtSc etc.
    "1", "2", "3", "4", "5", "6", "7", "8", "9",                            // 78h-80h: Alt+1-9
};

namespace {

constexpr uint8_t kShiftKeys = 0x03;  // right or left Shift, named once
constexpr uint8_t kCtrlKey = 0x04;
constexpr uint8_t kAltKey = 0x08;

bool is_nop(const char* entry) { return entry[0] == 'N' && entry[1] == 'O' && entry[2] == 'P' && entry[3] == 0; }

// Appends as much of `text` as fits in the 20 characters of a name.
int append(HotkeyName& name, int length, const char* text) {
  for (; *text != 0 && length < kHotkeyNameLength; ++text) name.text[length++] = *text;
  return length;
}

}  // namespace

uint16_t compose_hotkey_name(HotkeyName& name) {
  for (;;) {
    uint16_t event = read_key_event();
    uint8_t scan = static_cast<uint8_t>(event);
    if (scan >= kKeyNameCount || is_nop(KeyNameTable[scan])) continue;  // passed over silently
    uint8_t shift = static_cast<uint8_t>(event >> 8);
    int length = 0;
    if (shift & kShiftKeys) length = append(name, length, "SHIFT-");
    if (shift & kCtrlKey) length = append(name, length, "CTRL-");
    if (shift & kAltKey) length = append(name, length, "ALT-");
    length = append(name, length, KeyNameTable[scan]);
    while (length < kHotkeyNameLength) name.text[length++] = ' ';
    name.text[kHotkeyNameLength] = 0;
    return event;
  }
}
