// The emulated PC itself: memory that never reaches outside itself, the
// teletype, standard output on the console.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "resident/resident_block.h"
#include "tests/scripted/scripted.h"

namespace {

// Drives the emulated PC through the free functions of namespace pc and compares the results with
// the memory, cursor and key state of the machine behind them. Those functions take no machine
// argument; their effects show in the fixture's ScriptedPc, and googletest builds a fresh fixture
// for each test. The member and the namespace share the name pc: lookup before :: ignores
// variables, so pc::poke is the function while pc.machine() goes through the member.
class Machine : public ::testing::Test {
 protected:
  host::ScriptedPc pc;
};

TEST_F(Machine, AddressesWrapAtOneMegabyteAndWordsWithinTheSegment) {
  pc::poke(0xFFFF, 0xFFFF, 0x5A);  // FFFF0h + FFFFh wraps to 0FFEFh
  EXPECT_EQ(pc.machine().memory[0x0FFEF], 0x5A);
  pc::poke_word(0x1000, 0xFFFF, 0xBBAA);  // the high byte lands at 1000:0000
  EXPECT_EQ(pc::peek(0x1000, 0xFFFF), 0xAA);
  EXPECT_EQ(pc::peek(0x1000, 0x0000), 0xBB);
  EXPECT_EQ(pc::peek_word(0x1000, 0xFFFF), 0xBBAA);
  pc.machine().memory[0xFFFF0] = 0x12;  // FFFF:0000, where the high byte of a word at FFFF:FFFF lies
  // The low byte is the 5Ah poked at the start, as FFFF:FFFF is linear 0FFEFh.
  EXPECT_EQ(pc::peek_word(0xFFFF, 0xFFFF), 0x125A);
}

// The Insert key flips the Insert state; keypad 0 with Num Lock types a digit
// and leaves it, as each key after it shows.
TEST_F(Machine, OnlyTheInsertKeyFlipsTheInsertState) {
  // All strokes go to one machine and each starts from the state the last one left, so their order
  // matters.
  const struct {
    const char* what;
    host::Key key;
    bool insert_after;
  } strokes[] = {
      {"Insert", {0x52, 0x00, 0}, true},
      {"keypad 0 with Num Lock", {0x52, '0', host::kNumLock}, true},
      {"Insert again", {0x52, 0x00, 0}, false},
      {"keypad 0 with Num Lock, Insert off", {0x52, '0', host::kNumLock}, false},
  };
  for (const auto& stroke : strokes) {
    SCOPED_TRACE(stroke.what);
    ASSERT_TRUE(host::strike_key(pc.machine(), stroke.key));
    EXPECT_EQ(pc.machine().insert_state, stroke.insert_after ? host::kInsert : 0);
    const uint16_t read = pc::keyboard_read();
    // The scan code is the high byte: Insert reads as 5200h, keypad 0 as 5230h.
    EXPECT_EQ(read, (stroke.key.scan << 8) | stroke.key.character);
    EXPECT_EQ((pc::keyboard_shift_state() & host::kInsert) != 0, stroke.insert_after);
  }
}

TEST_F(Machine, PowerOnState) {
  EXPECT_EQ(pc::peek_word(0, kInt16VectorOffset), host::kBiosKeyboardOffset);
  EXPECT_EQ(pc::peek_word(0, kInt16VectorSegment), host::kBiosKeyboardSegment);
  EXPECT_EQ(pc::video_mode(), 3);
  EXPECT_EQ(pc::port_in(0x3DA) & 0x08, 0x08);
  EXPECT_EQ(pc::port_in(0x3BA) & 0x08, 0x08);
}

TEST_F(Machine, TeletypeHandlesControlCodesAndScrollsAtTheBottom) {
  const char text[] = "AB\bC\r\nD";
  // The backspace moves the cursor back to column 1, where C overwrites B. The length leaves out
  // the terminating NUL.
  pc::stdout_write(text, sizeof text - 1);
  EXPECT_EQ(pc.row_text(0).substr(0, 3), "AC ");
  EXPECT_EQ(pc.character(1, 0), 'D');
  EXPECT_EQ(pc.machine().cursor_row[0], 1);
  EXPECT_EQ(pc.machine().cursor_column[0], 1);

  pc::video_set_cursor(0, 24, 0);
  // A line feed on row 24, the last, scrolls the screen up by one, so the text just written ends
  // on row 23.
  pc::stdout_write("last\r\n", 6);
  EXPECT_EQ(pc.row_text(23).substr(0, 5), "last ");
  EXPECT_EQ(pc.row_text(24), std::string(80, ' '));
  EXPECT_EQ(pc.row_text(0).substr(0, 1), "D");  // row 1 moved up
  EXPECT_EQ(pc.stdout_bytes(), std::string(text) + "last\r\n");
}

TEST_F(Machine, TeletypeWrapsAtTheEndOfARow) {
  pc::video_set_cursor(0, 3, 79);
  pc::stdout_write("xy", 2);
  EXPECT_EQ(pc.character(3, 79), 'x');
  EXPECT_EQ(pc.character(4, 0), 'y');
}

TEST_F(Machine, WriteCharacterWithCountStopsAtTheEndOfTheScreen) {
  // 80 x 25 cells of two bytes take 4000 bytes, so this is the first byte past the screen. Of the
  // 500 characters only 10 fit, in columns 70 to 79.
  pc.machine().memory[0xB8000 + 4000] = 'k';
  pc::video_set_cursor(0, 24, 70);
  pc::video_write_char_attr(0, '#', 0x1E, 500);
  EXPECT_EQ(pc.cell(24, 79), 0x1E23);
  EXPECT_EQ(pc.cell(24, 69), 0x0720);
  EXPECT_EQ(pc.machine().memory[0xB8000 + 4000], 'k');
  EXPECT_EQ(pc.machine().cursor_column[0], 70);  // the cursor stays
}

TEST_F(Machine, MappedPagesUseTheirBackingUntilGivenBack) {
  static uint8_t backing[2 * host::kPageSize];
  backing[0] = 0x11;
  backing[host::kPageSize + 0xFFF] = 0x22;
  host::map_memory(pc.machine(), 0x9E000, backing, sizeof backing);
  EXPECT_EQ(pc::peek(0x9E00, 0), 0x11);
  EXPECT_EQ(pc::peek(0x9F00, 0xFFF), 0x22);
  pc::poke(0x9E00, 0x10, 0x33);
  EXPECT_EQ(backing[0x10], 0x33);
  EXPECT_EQ(pc.machine().memory[0x9E010], 0);
  // A null backing ends the mapping. The machine's own byte shows again, still 0 because the poke
  // of 33h went to the backing alone.
  host::map_memory(pc.machine(), 0x9E000, nullptr, sizeof backing);
  EXPECT_EQ(pc::peek(0x9E00, 0x10), 0);
}

// The last case ends exactly on a page boundary (9E800h + 800h = 9F000h), so its start must be
// checked as well as its end.
TEST(MachineDeathTest, MappingOffWholePagesIsRefusedLoudly) {
  struct Case {
    uint32_t linear;
    uint32_t length;
  } cases[] = {{0x9E010, host::kPageSize}, {0x9E000, 100}, {0x9E000, host::kPageSize + 1}, {0x9E800, 0x800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linear);
    SCOPED_TRACE(c.length);
    // The statement runs in a child process, and the message is matched against what that child
    // writes to stderr.
    EXPECT_DEATH(
        {
          host::ScriptedPc pc;
          static uint8_t backing[2 * host::kPageSize];
          host::map_memory(pc.machine(), c.linear, backing, c.length);
        },
        "not whole 4 KiB pages");
  }
}

TEST_F(Machine, MonochromeModeShowsTheMonochromeMemory) {
  pc.machine().video_mode = 7;
  pc::video_set_cursor(0, 0, 0);
  pc::video_write_char_attr(0, 'M', 0x07, 1);
  EXPECT_EQ(pc.machine().memory[0xB0000], 'M');
  EXPECT_EQ(pc.character(0, 0), 'M');
}

}  // namespace
