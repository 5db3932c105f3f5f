// Text written straight into video memory, one attribute per text.
#pragma once

#include <stdint.h>

#include "platform/pc.h"

struct VideoContext {
  uint16_t video_segment;  // B000h monochrome, B800h colour
  uint16_t status_port;    // 3BAh monochrome, 3DAh colour
  bool wait_for_retrace;   // per cell; the resident portion only on a CGA
};

extern VideoContext video_context;

// How long a cell waits for the retrace before it is stored anyway: about
// one frame (14 to 20 ms) at a microsecond a read of the status port.
constexpr uint16_t kRetracePolls = 16384;

// Polls bit 3 of the status port with interrupts enabled; once it reads set,
// disables them and reads it again, so that no interrupt is served between
// the bit reading set and the store. True with interrupts disabled; false,
// with them enabled, when the bit did not read set within kRetracePolls
// polls: a monochrome adapter's dot stream on a blank screen, or a port that
// is absent. Inline: on DOS each instruction of a cell's loop is a cell less
// per retrace pulse.
inline bool wait_for_retrace(uint16_t port) {
  constexpr uint8_t kRetrace = 0x08;  // status port bit 3
  for (uint16_t polls = kRetracePolls; polls != 0; --polls) {
    if (pc::port_in(port) & kRetrace) {
      pc::interrupts_disable();
      if (pc::port_in(port) & kRetrace) return true;
      pc::interrupts_enable();
    }
  }
  return false;
}

// Chooses the adapter from the current video mode; before any put_text.
void detect_video();

// A start in any mode but 80 x 25 text (modes 2, 3 and 7 with 25 rows)
// switches to mode 3, or 7 from a monochrome mode; before the first clear.
void enter_text_mode();
// Ends the process with `status`, in the start's video mode again when
// enter_text_mode changed it.
[[noreturn]] void end_run(uint8_t status);

// Draws a NUL-terminated text of at most 100 characters from (row, column)
// on, in one attribute; a text passing column 79 goes on at the next row.
// Never moves the cursor. Cells past the end of the screen are not drawn.
// Each cell waits for the vertical retrace with interrupts enabled, and is
// stored with them disabled since the bit read set; when a wait gives up,
// the rest of the text is stored without waiting.
void put_text(uint8_t row, uint8_t column, uint8_t attribute, const char* text);

// One text of a mode's screen, as its table lists it.
struct ScreenText {
  uint8_t row;
  uint8_t column;
  uint8_t attribute;
  const char* text;
};

// Draws the texts in the table's order, so later ones cover earlier ones.
template <int Count>
void put_texts(const ScreenText (&texts)[Count]) {
  for (const ScreenText& item : texts) put_text(item.row, item.column, item.attribute, item.text);
}
