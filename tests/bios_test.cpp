// The BIOS console services, called straight on the emulated PC.
#include "console/bios.h"

#include <gtest/gtest.h>

#include "tests/scripted/scripted.h"

namespace {

class Bios : public ::testing::Test {
 protected:
  host::ScriptedPc pc;  // keys are queued before every read, so no read waits
};

TEST_F(Bios, KeyEventIsShiftStateAndScanCode) {
  struct Case {
    host::Key key;
    uint16_t event;
  } cases[] = {
      {{0x23, 0x00, 0x0A}, 0x0A23},  // left Shift, Alt and H
      {{0x23, 0x00, 0x4A}, 0x4A23},  // the same with Caps Lock on
      {{0x1E, 'a', 0x00}, 0x001E},
      {{0x1E, 'A', 0x02}, 0x021E},  // the character code is not part of it
      {{0x48, '8', 0x20}, 0x2048},  // keypad 8 with Num Lock: the Up arrow's scan code
      {{0x52, 0x00, 0x80}, 0x8052},
  };
  for (const Case& c : cases) {
    pc.key(c.key.scan, c.key.character, c.key.shift);
    EXPECT_EQ(read_key_event(), c.event);
  }
}

TEST_F(Bios, AnswerValues) {
  struct Case {
    host::Key key;
    int16_t answer;
  } cases[] = {
      {{0x15, 'y', 0}, 0x79}, {{0x15, 'Y', 2}, 0x59},  {{0x1C, 0x0D, 0}, 0x0D}, {{0x01, 0x1B, 0}, 0x1B},
      {{0x3B, 0, 0}, 0xBB},   {{0x48, 0, 0}, 0xC8},    {{0x03, 0, 4}, 0},       {{0x00, 0, 0}, -2},
      {{0x78, 0, 8}, 0xF8},   {{0x00, 0xE0, 0}, 0xE0},
  };
  for (const Case& c : cases) {
    pc.key(c.key.scan, c.key.character, c.key.shift);
    EXPECT_EQ(read_answer_key(), c.answer) << "scan " << int(c.key.scan) << " character " << int(c.key.character);
  }
  // Nothing is echoed.
  EXPECT_EQ(pc.cell(0, 0), 0x0720);
  EXPECT_EQ(pc.machine().cursor_row[0], 0);
  EXPECT_EQ(pc.machine().cursor_column[0], 0);
}

TEST_F(Bios, KeysTypedAheadAreTakenInOrder) {
  pc.key(0x10, 'q', 0);
  pc.key(0x11, 'w', 2);
  EXPECT_EQ(read_key_event(), 0x0010);
  EXPECT_EQ(read_key_event(), 0x0211);
}

TEST_F(Bios, ClearScreenBlanksEveryCellAndHomesTheCursor) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      uint32_t at = 0xB8000 + (row * 80 + column) * 2;
      pc.machine().memory[at] = 'x';
      pc.machine().memory[at + 1] = 0x5C;
    }
  }
  pc.machine().cursor_row[0] = 12;
  pc.machine().cursor_column[0] = 40;
  clear_screen();
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) ASSERT_EQ(pc.cell(row, column), 0x0720) << row << "," << column;
  }
  EXPECT_EQ(pc.machine().cursor_row[0], 0);
  EXPECT_EQ(pc.machine().cursor_column[0], 0);
  // Nothing beyond the screen is touched.
  EXPECT_EQ(pc.machine().memory[0xB8000 + 4000], ' ');
}

TEST_F(Bios, BellLeavesScreenAndCursorAlone) {
  pc.machine().memory[0xB8000 + 2 * 81] = 'Q';
  pc.machine().cursor_row[0] = 1;
  pc.machine().cursor_column[0] = 1;
  ring_bell();
  EXPECT_EQ(pc.machine().bells, 1u);
  EXPECT_EQ(pc.character(1, 1), 'Q');
  EXPECT_EQ(pc.machine().cursor_row[0], 1);
  EXPECT_EQ(pc.machine().cursor_column[0], 1);
}

TEST_F(Bios, ToneTimerAndErrorTonePorts) {
  pc.machine().port61 = 0xFC;  // bits other than the speaker's are kept
  init_tone_timer();
  error_tone();
  // 1193182 / 100 = 11931 = 2E9Bh, low byte first.
  const std::vector<host::PortWrite> expected = {
      {0x43, 0xB6}, {0x42, 0x9B}, {0x42, 0x2E}, {0x61, 0xFF}, {0x61, 0xFC}};
  auto writes = pc.port_writes();
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(writes[i].port, expected[i].port) << i;
    EXPECT_EQ(writes[i].value, expected[i].value) << i;
  }
  EXPECT_EQ(pc.machine().timer_divisor, 11931);
  EXPECT_FALSE(pc.machine().speaker_on);
  EXPECT_EQ(pc.machine().tones_started, 1u);
}

TEST_F(Bios, ToneClearsTheSpeakerBitsWhateverTheyWere) {
  pc.machine().port61 = 0x03;
  init_tone_timer();
  sound_tone(1000, 1);
  EXPECT_EQ(pc.port_writes().back().value, 0x00);
  EXPECT_EQ(pc.machine().timer_divisor, 1193);
}

}  // namespace
