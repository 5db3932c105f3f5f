/*
 * Converts an attribute byte to its three fields and back, and moves the fields along a ring of
 * visible colours. Stepping changes the fields in place, so a byte can be split once, stepped
 * repeatedly and composed whenever it is to be stored.
 */
#include "colors/color_step.h"

namespace {

// Foreground equal to background without intensity: text that cannot be seen.
bool invisible(const ColorParts& parts) { return parts.intensity == 0 && parts.foreground == parts.background; }

void step_background_up(ColorParts& parts) { parts.background = static_cast<int16_t>((parts.background + 1) & 7); }
// Adding 7 is a step of -1 modulo 8 that never goes negative: 0 becomes 7.
void step_background_down(ColorParts& parts) { parts.background = static_cast<int16_t>((parts.background + 7) & 7); }

// Foreground 0-7 without intensity, then 0-7 with it.
void step_foreground_up(ColorParts& parts) {
  if (parts.foreground == 7) {
    parts.foreground = 0;
    parts.intensity = 1;
  } else {
    ++parts.foreground;
  }
}

}  // namespace

ColorParts split_attribute(uint8_t attribute) {
  return {static_cast<int16_t>((attribute >> 3) & 1), static_cast<int16_t>((attribute >> 4) & 7),
          static_cast<int16_t>(attribute & 7)};
}

uint8_t compose_attribute(const ColorParts& parts) {
  return static_cast<uint8_t>(parts.background * 16 + parts.intensity * 8 + parts.foreground);
}

void next_color(ColorParts& parts) {
  // Handled here because step_foreground_up never touches the background: 0Fh becomes 10h. From
  // 7Fh the wrap gives 00h, which is invisible, so the extra step below ends at 01h.
  if (parts.foreground == 7 && parts.intensity == 1) {
    parts.foreground = 0;
    parts.intensity = 0;
    step_background_up(parts);
  } else {
    step_foreground_up(parts);
  }
  // Invisible combinations never neighbour each other: one more step suffices.
  if (invisible(parts)) step_foreground_up(parts);
}

void last_color(ColorParts& parts) {
  // The second pass runs only when the first lands on an invisible place: 12h goes to 11h, then to
  // 10h.
  for (int steps = 0; steps < 2; ++steps) {
    if (parts.foreground == 0 && parts.intensity == 0) {
      parts.foreground = 7;
      parts.intensity = 1;
      step_background_down(parts);
    } else if (parts.foreground == 0) {
      parts.foreground = 7;
      parts.intensity = 0;
    } else {
      --parts.foreground;
    }
    if (!invisible(parts)) return;
  }
}
