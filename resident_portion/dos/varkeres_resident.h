// The part of VARKERES.COM that stays in memory: the INT 16h handler with the
// parameter block at its entry, and what the handler calls. The install code
// fills the block and the handler's links, then keeps the paragraphs up to
// resident_end.
#pragma once

#include <stdint.h>

#include "resident/resident_block.h"

extern "C" {
// The handler's entry: a short jump over the block, the block (+4 to +89),
// and at +90 a far jump to the handler proper in this segment.
extern uint8_t resident_entry[ResidentBlock::kEntrySize];
extern uint8_t resident_handler[];
extern uint16_t resident_previous[2];  // the handler it replaced, offset then segment
extern uint8_t resident_end[];
// The keyboard interrupt's handler, and the one it replaced.
extern uint8_t resident_keystroke[];
extern uint16_t resident_previous_keystroke[2];
}
