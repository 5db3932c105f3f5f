/*
 * Turns BIOS calls and direct port access into key values, a blank screen and speaker tones. The
 * tones use timer counter 2, whose mode init_tone_timer must set before sound_tone loads a
 * divisor.
 */
#include "console/bios.h"

#include "platform/pc.h"

namespace {

constexpr uint8_t kPage = 0;
constexpr uint8_t kBlankAttribute = 0x07;
constexpr uint16_t kScreenCells = 80 * 25;

constexpr uint16_t kTimerControlPort = 0x43;
constexpr uint16_t kTimerCounter2Port = 0x42;
constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint8_t kSpeakerBits = 0x03;  // timer 2 gate and speaker data
constexpr uint32_t kTimerClock = 1193182;
constexpr uint16_t kTurnsPerDelayUnit = 260;

}  // namespace

uint16_t read_key_event() {
  uint8_t scan = static_cast<uint8_t>(pc::keyboard_read() >> 8);
  // The shift state when the key is taken, not when it was struck.
  uint8_t shift = pc::keyboard_shift_state();
  return static_cast<uint16_t>(shift << 8 | scan);
}

int16_t read_answer_key() {
  uint16_t key = pc::keyboard_read();
  uint8_t scan = static_cast<uint8_t>(key >> 8);
  uint8_t character = static_cast<uint8_t>(key);
  if (character != 0) return character;
  if (scan == 0) return -2;
  if (scan == 0x03) return 0;
  // Bit 7 keeps these values apart from ASCII characters: F1, scan code 3Bh, gives BBh.
  return static_cast<int16_t>(scan | 0x80);
}

void clear_screen() {
  // The character write starts at the cursor and does not move it, so the cursor must be placed
  // first.
  pc::video_set_cursor(kPage, 0, 0);
  pc::video_write_char_attr(kPage, ' ', kBlankAttribute, kScreenCells);
}

void ring_bell() { pc::video_teletype(kPage, 0x07); }

void init_tone_timer() {
  // Counter 2, low byte then high byte, mode 3 (square wave), binary.
  pc::port_out(kTimerControlPort, 0xB6);
}

void sound_tone(uint16_t frequency, uint16_t duration) {
  // 100 Hz gives 11931 (2E9Bh), sent as 9Bh, then 2Eh. Below 19 Hz the quotient no longer fits in
  // 16 bits, and a frequency of 0 would divide by zero.
  uint16_t divisor = static_cast<uint16_t>(kTimerClock / frequency);
  pc::port_out(kTimerCounter2Port, static_cast<uint8_t>(divisor));
  pc::port_out(kTimerCounter2Port, static_cast<uint8_t>(divisor >> 8));
  uint8_t on = static_cast<uint8_t>(pc::port_in(kSpeakerPort) | kSpeakerBits);
  pc::port_out(kSpeakerPort, on);
  for (uint16_t unit = 0; unit < duration; ++unit) {
    // The volatile counter keeps this empty loop from being optimised away; how long a unit lasts
    // depends on the processor's speed.
    for (volatile uint16_t turn = 0; turn < kTurnsPerDelayUnit; turn = turn + 1) {
    }
  }
  pc::port_out(kSpeakerPort, static_cast<uint8_t>(on & ~kSpeakerBits));
}

void error_tone() { sound_tone(100, 2000); }
