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
