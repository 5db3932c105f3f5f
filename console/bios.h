// The keyboard, the screen through the BIOS, the bell and the speaker tones.
#pragma once

#include <stdint.h>

// Scan codes the editing modes act on.
enum ScanCode : uint8_t {
  kScanEsc = 0x01,
  kScanTab = 0x0F,
  kScanEnter = 0x1C,
  kScanUp = 0x48,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanDown = 0x50,
};

// Waits for a key: the shift-state byte in the high byte, the scan code in the low.
uint16_t read_key_event();
// Waits for a key and gives its answer value: the character code, or for a key
// without one its scan code | 80h, 0 for scan code 03h and -2 for scan code 0.
int16_t read_answer_key();
// Blanks the whole screen in 07h and puts the cursor at the top left.
void clear_screen();
void ring_bell();
// Sets timer counter 2 up for the tones; once, before any tone.
void init_tone_timer();
// Sounds the speaker; frequency at least 19 Hz, duration in delay units.
void sound_tone(uint16_t frequency, uint16_t duration);
void error_tone();
