#include "resident_portion/host/resident_model.h"

#include <string.h>

#include "console/bios.h"
#include "console/video.h"
#include "platform/host/emulated_pc/machine.h"
#include "platform/pc.h"
#include "resident/resident_block.h"
#include "resident_portion/resident_portion.h"

namespace host {
namespace {

bool text_mode(uint8_t mode) { return mode == 2 || mode == 3 || mode == 7; }

void sound_error_tone() {
  init_tone_timer();  // a resident cannot count on the timer being set up
  error_tone();
}

}  // namespace

ResidentPortion::ResidentPortion(uint16_t segment, uint16_t offset) : segment_(segment), offset_(offset) {}

uint8_t ResidentPortion::block_byte(uint16_t at) const {
  return pc::peek(segment_, static_cast<uint16_t>(offset_ + at));
}

uint16_t ResidentPortion::block_word(uint16_t at) const {
  return static_cast<uint16_t>(block_byte(at) | block_byte(static_cast<uint16_t>(at + 1)) << 8);
}

void ResidentPortion::read_record(uint8_t record[ConfigRecord::kSize]) const {
  for (uint16_t i = 0; i < ConfigRecord::kSize; ++i) record[i] = block_byte(ResidentBlock::kRecord + i);
}

void ResidentPortion::draw() {
  read_record(shown_);
  detect_video();
  draw_resident_screen(appearance_of_record(shown_));
}

ResidentPortion::Taken ResidentPortion::key(uint16_t key_event) {
  if (removed_) return Taken::kPassed;
  if (up_) {
    if ((key_event & 0xFF) != kScanEsc) return Taken::kIgnored;
    for (uint16_t i = 0; i < sizeof saved_screen_; ++i) pc::poke(saved_screen_segment_, i, saved_screen_[i]);
    pc::video_set_cursor(0, saved_row_, saved_column_);
    up_ = false;
    return Taken::kClosed;
  }
  if (hotkey_matches(block_word(ResidentBlock::kActivateCode), key_event)) {
    if (!text_mode(pc::video_mode())) {
      sound_error_tone();
      return Taken::kRefused;
    }
    saved_screen_segment_ = screen_segment(machine());
    for (uint16_t i = 0; i < sizeof saved_screen_; ++i) saved_screen_[i] = pc::peek(saved_screen_segment_, i);
    saved_row_ = machine().cursor_row[0];
    saved_column_ = machine().cursor_column[0];
    draw();
    up_ = true;
    return Taken::kPoppedUp;
  }
  if (hotkey_matches(block_word(ResidentBlock::kTerminateCode), key_event)) return terminate();
  return Taken::kPassed;
}

bool ResidentPortion::hotkey(uint16_t key_event) const {
  return hotkey_matches(block_word(ResidentBlock::kActivateCode), key_event) ||
         hotkey_matches(block_word(ResidentBlock::kTerminateCode), key_event);
}

ResidentPortion::Taken ResidentPortion::terminate() {
  if (pc::peek_word(0, kInt16VectorOffset) != offset_ || pc::peek_word(0, kInt16VectorSegment) != segment_) {
    sound_error_tone();
    return Taken::kRefused;
  }
  const uint16_t previous_offset = block_word(ResidentBlock::kFarJumpTarget);
  const uint16_t previous_segment = block_word(ResidentBlock::kFarJumpTarget + 2);
  pc::interrupts_disable();  // no key may come between the two words
  pc::poke_word(0, kInt16VectorOffset, previous_offset);
  pc::poke_word(0, kInt16VectorSegment, previous_segment);
  pc::interrupts_enable();
  removed_ = true;
  return Taken::kRemoved;
}

bool ResidentPortion::refresh() {
  if (!up_) return false;
  uint8_t now[ConfigRecord::kSize];
  read_record(now);
  if (memcmp(now, shown_, sizeof now) == 0) return false;
  draw();
  return true;
}

}  // namespace host
