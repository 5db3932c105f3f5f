// The text the resident portion carries at +63 of its block, so that VARKECFG
// can tell its INT 16h handler from any other. Exactly 27 bytes are compared;
// the terminator of the literal is not part of it.
#pragma once

#include <stdint.h>

constexpr uint8_t kPresenceMarkerLength = 27;
constexpr char kPresenceMarker[kPresenceMarkerLength + 1] = "VARNHOLT-KESTERLY RESIDENT!";
static_assert(sizeof kPresenceMarker == kPresenceMarkerLength + 1, "the marker has 27 characters");
