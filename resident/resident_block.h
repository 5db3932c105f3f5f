// What VARKECFG and the resident portion (VARKERES on DOS, varke-resident on
// Linux) agree on: where the INT 16h vector lies, the handler's entry that
// holds the parameter block, the block's layout, and the presence marker.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

// INT 16h in the real-mode interrupt vector table: the handler's offset is
// the word at 0000:0058h, its segment the word at 0000:005Ah.
constexpr uint16_t kInt16VectorOffset = 0x16 * 4;
constexpr uint16_t kInt16VectorSegment = kInt16VectorOffset + 2;

// The text the resident portion carries at +63 of its block, so that VARKECFG
// can tell its INT 16h handler from any other. Exactly 27 bytes are compared;
// the terminator of the literal is not part of it.
constexpr uint8_t kPresenceMarkerLength = 27;
constexpr char kPresenceMarker[kPresenceMarkerLength + 1] = "VARNHOLT-KESTERLY RESIDENT!";
static_assert(sizeof kPresenceMarker == kPresenceMarkerLength + 1, "the marker has 27 characters");

// Offsets from the handler's entry, within the handler's segment. The entry
// is code: a short jump over the block to a far jump at +90.
namespace ResidentBlock {
constexpr uint16_t kFlags = 4;   // FEh, 00h, 00h, 00h on every update
constexpr uint16_t kRecord = 8;  // the 55 bytes of the record from here on
constexpr uint16_t kAttributes = kRecord + ConfigRecord::kAttributes;
constexpr uint16_t kActivateCode = kRecord + ConfigRecord::kActivateCode;
constexpr uint16_t kTerminateCode = kRecord + ConfigRecord::kTerminateCode;
constexpr uint16_t kActivateName = kRecord + ConfigRecord::kActivateName;
constexpr uint16_t kTerminateName = kRecord + ConfigRecord::kTerminateName;
constexpr uint16_t kMarker = kRecord + ConfigRecord::kSize;
constexpr uint16_t kEnd = 90;  // VARKECFG touches nothing from here on
// The resident's own: EAh, then the target's offset and segment.
constexpr uint16_t kFarJump = kEnd;
constexpr uint16_t kFarJumpTarget = kFarJump + 1;
constexpr uint16_t kEntrySize = kFarJump + 5;

constexpr uint8_t kEntryCode[kFlags] = {0xEB, kFarJump - 2, 0x90, 0x90};  // JMP SHORT +90, NOP, NOP
constexpr uint8_t kFlagBytes[kRecord - kFlags] = {0xFE, 0x00, 0x00, 0x00};
constexpr uint8_t kFarJumpOpcode = 0xEA;

static_assert(kMarker + kPresenceMarkerLength == kEnd, "the marker ends the block");
}  // namespace ResidentBlock

// A resident's entry, all kEntrySize bytes of it but the record at +8, which
// is the caller's: the short jump, the flags, the marker, and the far jump to
// offset:segment (the handler proper, or the handler it chains to).
inline void write_resident_entry(uint8_t* entry, uint16_t jump_offset, uint16_t jump_segment) {
  using namespace ResidentBlock;
  for (uint16_t i = 0; i < kFlags; ++i) entry[i] = kEntryCode[i];
  for (uint16_t i = 0; i < kRecord - kFlags; ++i) entry[kFlags + i] = kFlagBytes[i];
  for (uint16_t i = 0; i < kPresenceMarkerLength; ++i) entry[kMarker + i] = static_cast<uint8_t>(kPresenceMarker[i]);
  entry[kFarJump] = kFarJumpOpcode;
  entry[kFarJumpTarget] = static_cast<uint8_t>(jump_offset);
  entry[kFarJumpTarget + 1] = static_cast<uint8_t>(jump_offset >> 8);
  entry[kFarJumpTarget + 2] = static_cast<uint8_t>(jump_segment);
  entry[kFarJumpTarget + 3] = static_cast<uint8_t>(jump_segment >> 8);
}
