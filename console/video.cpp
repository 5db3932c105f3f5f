#include "console/video.h"

#include "platform/pc.h"

VideoContext video_context = {0xB800, 0x3DA, true};

namespace {

constexpr uint16_t kStagingCells = 100;
constexpr uint16_t kScreenBytes = 25 * 80 * 2;
constexpr uint8_t kRetrace = 0x08;  // status port bit 3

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
  for (uint16_t i = 0; i < count && offset < kScreenBytes; ++i, offset = static_cast<uint16_t>(offset + 2)) {
    // Wait for the retrace with interrupts off, so nothing comes between the
    // bit reading set and the store.
    pc::interrupts_disable();
    while (video_context.wait_for_retrace && (pc::port_in(video_context.status_port) & kRetrace) == 0) {
    }
    pc::poke_word(video_context.video_segment, offset, staging[i]);
    pc::interrupts_enable();
  }
}
