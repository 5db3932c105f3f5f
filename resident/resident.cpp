#include "resident/resident.h"

#include "settings/settings.h"
#include "platform/pc.h"

namespace {

// The handler's entry, read afresh each time: another program may have hooked
// INT 16h since.
struct Entry {
  uint16_t offset;
  uint16_t segment;
  // Byte n of the block; the offset wraps within the segment.
  uint16_t at(uint16_t n) const { return static_cast<uint16_t>(offset + n); }
};

Entry handler_entry() { return {pc::peek_word(0, kInt16VectorOffset), pc::peek_word(0, kInt16VectorSegment)}; }

}  // namespace

int resident_loaded() {
  const Entry entry = handler_entry();
  for (uint8_t i = 0; i < kPresenceMarkerLength; ++i) {
    if (pc::peek(entry.segment, entry.at(ResidentBlock::kMarker + i)) != static_cast<uint8_t>(kPresenceMarker[i])) {
      return 0;
    }
  }
  return 1;
}

void update_resident() {
  const Entry entry = handler_entry();
  // The resident's keyboard handler must never see half of a hotkey code.
  pc::interrupts_disable();
  for (uint8_t k = 0; k < kAttributeCount; ++k) {
    pc::poke(entry.segment, entry.at(ResidentBlock::kAttributes + k), AttributeSet[k]);
  }
  for (uint16_t n = 0; n < sizeof ResidentBlock::kFlagBytes; ++n) {
    pc::poke(entry.segment, entry.at(ResidentBlock::kFlags + n), ResidentBlock::kFlagBytes[n]);
  }
  pc::poke_word(entry.segment, entry.at(ResidentBlock::kActivateCode), hotkey_codes[kActivate]);
  pc::poke_word(entry.segment, entry.at(ResidentBlock::kTerminateCode), hotkey_codes[kTerminate]);
  for (uint8_t h = 0; h < kHotkeyCount; ++h) {
    // All 21 bytes as stored, the NUL included.
    const uint16_t field = ResidentBlock::kRecord + ConfigRecord::kNameFields[h];
    for (uint16_t i = 0; i < ConfigRecord::kNameField; ++i) {
      pc::poke(entry.segment, entry.at(field + i), static_cast<uint8_t>(hotkey_names[h].text[i]));
    }
  }
  pc::interrupts_enable();
}
