// Colour stepping: the edge cases, and the step rules held against the
// closed form over every byte.
#include "colors/color_step.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Holds for values below 80h, where the high half is 0 to 7: equal halves then mean a clear
// intensity bit too. 11h is invisible, 19h is not.
bool invisible(int v) { return (v & 0x0F) == (v >> 4); }  // intensity clear, foreground = background

// The closed form: one place along the order, once more past an invisible value.
uint8_t closed_form(uint8_t attribute, int direction) {
  int v = attribute & 0x7F;
  // Adding 128 keeps the left side of % from going negative: 00h stepped down gives 127, not -1.
  v = (v + direction + 128) % 128;
  // One extra place is enough, because invisible values lie 11h apart.
  if (invisible(v)) v = (v + direction + 128) % 128;
  return static_cast<uint8_t>(v);
}

uint8_t stepped(uint8_t attribute, int direction) {
  ColorParts parts = split_attribute(attribute);
  direction > 0 ? next_color(parts) : last_color(parts);
  return compose_attribute(parts);
}

TEST(ColorStep, EdgeCases) {
  struct Case {
    uint8_t start, next, last;
  } cases[] = {
      {0x7F, 0x01, 0x7E}, {0x01, 0x02, 0x7F}, {0x00, 0x01, 0x7F}, {0x11, 0x12, 0x10}, {0x77, 0x78, 0x76},
      {0x10, 0x12, 0x0F}, {0x12, 0x13, 0x10}, {0x76, 0x78, 0x75}, {0x78, 0x79, 0x76}, {0x07, 0x08, 0x06},
      {0x08, 0x09, 0x07}, {0x0F, 0x10, 0x0E}, {0x70, 0x71, 0x6F}, {0x80, 0x01, 0x7F}, {0x9F, 0x20, 0x1E},
      {0xFF, 0x01, 0x7E}, {0xF7, 0x78, 0x76},
  };
  // The rows cover the wrap at both ends (7Fh up to 01h, 01h down to 7Fh), the jump over an
  // invisible value (10h up to 12h), and starts with the blink bit, which is dropped: F7h steps
  // like 77h.
  for (const Case& c : cases) {
    EXPECT_EQ(stepped(c.start, +1), c.next) << std::hex << int(c.start);
    EXPECT_EQ(stepped(c.start, -1), c.last) << std::hex << int(c.start);
  }
}

TEST(ColorStep, SplitAndComposeKeepTheSevenLowBits) {
  for (int a = 0; a < 256; ++a) {
    ColorParts parts = split_attribute(static_cast<uint8_t>(a));
    EXPECT_EQ(parts.intensity, (a >> 3) & 1);
    EXPECT_EQ(parts.background, (a >> 4) & 7);
    EXPECT_EQ(parts.foreground, a & 7);
    // The blink bit has no place in the parts, so 9Fh comes back as 1Fh.
    EXPECT_EQ(compose_attribute(parts), a & 0x7F);
  }
}

TEST(ColorStep, StepRulesEqualTheClosedFormForEveryByte) {
  for (int a = 0; a < 256; ++a) {
    for (int direction : {+1, -1}) {
      uint8_t result = stepped(static_cast<uint8_t>(a), direction);
      EXPECT_EQ(result, closed_form(static_cast<uint8_t>(a), direction)) << a << " " << direction;
      EXPECT_LT(result, 0x80);
      EXPECT_FALSE(invisible(result)) << a;
    }
  }
}

TEST(ColorStep, RepeatedStepsFollowTheClosedForm) {
  for (int a = 0; a < 256; a += 7) {
    for (int direction : {+1, -1}) {
      // The parts are carried from step to step instead of being split anew, so a wrong part that
      // one composed byte hides would show later. 300 steps go round the ring of 120 two and a
      // half times.
      ColorParts parts = split_attribute(static_cast<uint8_t>(a));
      uint8_t expected = static_cast<uint8_t>(a);
      for (int n = 0; n < 300; ++n) {
        direction > 0 ? next_color(parts) : last_color(parts);
        expected = closed_form(expected, direction);
        ASSERT_EQ(compose_attribute(parts), expected) << a << " after " << n + 1;
      }
    }
  }
}

TEST(ColorStep, OneHundredTwentyStepsVisitEveryVisibleCombinationOnce) {
  for (int start = 0; start < 128; ++start) {
    // No step lands on an invisible value, so a walk begun on one could not end where it started.
    if (invisible(start)) continue;
    for (int direction : {+1, -1}) {
      ColorParts parts = split_attribute(static_cast<uint8_t>(start));
      std::set<int> seen;
      for (int n = 0; n < 120; ++n) {
        direction > 0 ? next_color(parts) : last_color(parts);
        seen.insert(compose_attribute(parts));
      }
      // Of 128 values eight are invisible, 00h, 11h and so on to 77h. 120 different results that
      // end at the start mean one closed ring with nothing left out.
      EXPECT_EQ(seen.size(), 120u) << start;
      EXPECT_EQ(compose_attribute(parts), start) << start;
    }
  }
}

TEST(ColorStep, LastUndoesNextAndNextUndoesLast) {
  for (int start = 0; start < 128; ++start) {
    // From an invisible start the way back differs: 11h goes up to 12h, but down from there to
    // 10h.
    if (invisible(start)) continue;
    ColorParts parts = split_attribute(static_cast<uint8_t>(start));
    next_color(parts);
    last_color(parts);
    EXPECT_EQ(compose_attribute(parts), start);
    last_color(parts);
    next_color(parts);
    EXPECT_EQ(compose_attribute(parts), start);
  }
}

}  // namespace
