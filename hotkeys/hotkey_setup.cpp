#include "hotkeys/hotkey_setup.h"

#include "console/bios.h"
#include "console/video.h"
#include "hotkeys/key_naming.h"
#include "preview/preview.h"

namespace {

// Blanks first over what Color Setup leaves on rows 10, 12 and 14; then each
// item, with its key drawn over the item's leading blanks.
const ScreenText kMenu[] = {
    {10, 30, 0x0F, "                    "},
    {12, 0, 0x0F, "                                        "},
    {12, 40, 0x0F, "                                        "},
    {14, 0, 0x0F, "                                        "},
    {14, 40, 0x0F, "                                        "},
    {10, 30, 0x70, "*** HOTKEY SETUP ***"},
    {12, 0, 0x0F, "   -Next HotKey"},
    {12, 0, 0x70, "TAB"},
    {12, 28, 0x0F, "      -Exit HotKey Setup"},
    {12, 28, 0x70, "RETURN"},
    {12, 64, 0x0F, "   -End VARKECFG"},
    {12, 64, 0x70, "ESC"},
    {13, 14, 0x0F, "Hit Desired Key Sequence To Change Indicated HotKey"},
};

struct HotkeyLabel {
  uint8_t column;
  const char* text;
};

const HotkeyLabel kLabels[kHotkeyCount] = {
    {24, "*** ACTIVATE HotKey Sequence ***"},
    {23, "*** TERMINATE HotKey Sequence ***"},
};

// Every visit starts with ACTIVATE; each key passes the selection on.
const Hotkey kTurns[kHotkeyCount] = {kActivate, kTerminate};

constexpr uint8_t kLabelRow = 16;
constexpr uint8_t kLabelBlanksColumn = 23;
constexpr const char* kLabelBlanks = "                                 ";  // 33, the longer label's width
constexpr uint8_t kLabelAttribute = 0x0F;
constexpr uint8_t kSelectedNameAttribute = kHotkeyNameAttribute | 0x80;  // blinks

void draw_name(Hotkey hotkey, uint8_t attribute) {
  put_text(kHotkeyRow, kHotkeyNameColumns[hotkey], attribute, hotkey_names[hotkey].text);
}

// How many characters of a name show on the hotkey row, trailing blanks left out.
int shown_length(const HotkeyName& name) {
  int length = 0;
  while (length < kHotkeyNameLength && name.text[length] != 0) ++length;
  while (length > 0 && name.text[length - 1] == ' ') --length;
  return length;
}

// A name read from VARKE.CFG may lack the blanks that fill a captured name to
// 20 characters. As plain strings the two would never match and both hotkeys
// could become the same key, so they are compared as the hotkey row shows
// them, trailing blanks not counted.
bool same_name(const HotkeyName& a, const HotkeyName& b) {
  int length = shown_length(a);
  if (shown_length(b) != length) return false;
  for (int i = 0; i < length; ++i) {
    if (a.text[i] != b.text[i]) return false;
  }
  return true;
}

}  // namespace

int16_t edit_hotkey(Hotkey hotkey) {
  Hotkey other = hotkey == kActivate ? kTerminate : kActivate;
  draw_name(hotkey, kSelectedNameAttribute);
  put_text(kLabelRow, kLabelBlanksColumn, kLabelAttribute, kLabelBlanks);
  put_text(kLabelRow, kLabels[hotkey].column, kLabelAttribute, kLabels[hotkey].text);

  HotkeyName captured = {};
  uint16_t code = compose_hotkey_name(captured);
  uint8_t scan = static_cast<uint8_t>(code);  // the commands act whatever shift keys are held
  if (scan == kScanEnter || scan == kScanEsc || scan == kScanTab) {
    draw_name(hotkey, kHotkeyNameAttribute);
    return scan;
  }
  if (same_name(captured, hotkey_names[other])) {
    ring_bell();  // the two hotkeys must stay apart
  } else {
    hotkey_names[hotkey] = captured;
    hotkey_codes[hotkey] = code;  // lock bits included, as the key came
  }
  draw_name(hotkey, kHotkeyNameAttribute);
  return 0;
}

int16_t run_hotkey_setup() {
  put_texts(kMenu);
  for (;;) {
    for (Hotkey hotkey : kTurns) {
      switch (edit_hotkey(hotkey)) {
        case kScanEsc:
          return 1;
        case kScanEnter:
          return 0;
      }
    }
  }
}
