#include "console/video.h"

#include "platform/pc.h"

VideoContext video_context = {0xB800, 0x3DA, true};

namespace {

constexpr uint16_t kStagingCells = 100;
constexpr uint16_t kScreenBytes = 25 * 80 * 2;

uint16_t staging[kStagingCells];

}  // namespace

void detect_video() {
  if (pc::video_mode() & 0x04) {  // mode 7, monochrome
    video_context.video_segment = 0xB000;
    video_context.status_port = 0x3BA;
  } else {
    video_context.video_segment = 0xB800;
    video_context.status_port = 0x3DA;
  }
}

namespace {

constexpr uint8_t kUnchanged = 0xFF;
uint8_t start_mode = kUnchanged;  // bit 7 set for 80 columns: the mode set keeps the screen
uint8_t start_last_row;

}  // namespace

void enter_text_mode() {
  const uint8_t mode = pc::video_mode() & 0x7F;  // bit 7: the last mode set kept video memory
  const bool eighty_columns = mode == 2 || mode == 3 || mode == 7;
  // The BIOS's last row; 0 where the BIOS keeps no count, as on a CGA: 25 rows.
  const uint8_t last_row = pc::peek(0x40, 0x84);
  if (eighty_columns && (last_row == 0 || last_row == 24)) return;
  start_mode = eighty_columns ? static_cast<uint8_t>(mode | 0x80) : mode;
  start_last_row = last_row;
  pc::video_set_mode(mode == 7 || mode == 0x0F ? 7 : 3);
}

void end_run(uint8_t status) {
  if (start_mode != kUnchanged) {
    // 80 columns again (43 or 50 rows): the last messages and the cursor stay.
    const uint16_t cursor = pc::peek_word(0x40, 0x50);  // column, then row, of page 0
    pc::video_set_mode(start_mode);
    if (start_mode & 0x80) {
      if (start_last_row >= 42) pc::video_load_8x8_font();
      pc::video_set_cursor(0, static_cast<uint8_t>(cursor >> 8), static_cast<uint8_t>(cursor));
    }
  }
  pc::exit_process(status);
}

void put_text(uint8_t row, uint8_t column, uint8_t attribute, const char* text) {
  uint16_t count = 0;
  while (count < kStagingCells && text[count] != 0) {
    staging[count] = static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[count]));
    ++count;
  }
  uint16_t offset = static_cast<uint16_t>(row * 160 + column * 2);
  if (offset >= kScreenBytes) return;
  if (count > (kScreenBytes - offset) / 2) count = static_cast<uint16_t>((kScreenBytes - offset) / 2);
  const uint16_t segment = video_context.video_segment;
  const uint16_t port = video_context.status_port;
  const uint16_t* cell = staging;
  const uint16_t* const end = staging + count;
  // Tested at its end: on DOS every instruction of this loop is a cell less
  // per retrace pulse.
  if (cell != end && video_context.wait_for_retrace) {
    do {
      if (!wait_for_retrace(port)) break;
      pc::poke_word(segment, offset, *cell);
      pc::interrupts_enable();
      offset = static_cast<uint16_t>(offset + 2);
    } while (++cell != end);
  }
  // No wait, or the bit did not come: the rest of this text goes without waiting.
  for (; cell != end; ++cell, offset = static_cast<uint16_t>(offset + 2)) pc::poke_word(segment, offset, *cell);
}
