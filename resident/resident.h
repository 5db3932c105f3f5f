// The resident portion's parameter block, found at the entry of the INT 16h
// handler: recognising it and copying the current settings into it.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

// Offsets from the handler's entry, within the handler's segment.
namespace ResidentBlock {
constexpr uint16_t kFlags = 4;   // FEh, 00h, 00h, 00h on every update
constexpr uint16_t kRecord = 8;  // the 55 bytes of the record from here on
constexpr uint16_t kAttributes = kRecord + ConfigRecord::kAttributes;
constexpr uint16_t kActivateCode = kRecord + ConfigRecord::kActivateCode;
constexpr uint16_t kTerminateCode = kRecord + ConfigRecord::kTerminateCode;
constexpr uint16_t kActivateName = kRecord + ConfigRecord::kActivateName;
constexpr uint16_t kTerminateName = kRecord + ConfigRecord::kTerminateName;
constexpr uint16_t kMarker = kRecord + ConfigRecord::kSize;
constexpr uint16_t kEnd = 90;  // nothing from here on is touched
}  // namespace ResidentBlock

// 1 when the 27 bytes at +63 of the handler INT 16h points at are the
// presence marker, else 0. Writes nothing.
int resident_loaded();

// Copies the current settings into the block; only right after
// resident_loaded() gave 1, since it checks nothing itself.
void update_resident();
