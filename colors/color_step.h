// Stepping an attribute through the 120 visible colour combinations.
#pragma once

#include <stdint.h>

struct ColorParts {
  int16_t intensity;   // 0 or 1, bit 3
  int16_t background;  // 0-7, bits 4-6
  int16_t foreground;  // 0-7, bits 0-2
};

ColorParts split_attribute(uint8_t attribute);  // bit 7 is dropped
uint8_t compose_attribute(const ColorParts& parts);

// One place up (Down arrow) or down (Up arrow) the order background x 16 +
// intensity x 8 + foreground, cyclic, passing over the combinations in which
// text would not be visible.
void next_color(ColorParts& parts);
void last_color(ColorParts& parts);
