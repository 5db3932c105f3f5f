// The Linux home's resident portion on the emulated PC: which keys it takes,
// the screen it pops up and gives back, and how TERMINATE leaves or stays.
#include "resident_portion/host/resident_model.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "console/video.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "resident/resident_block.h"
#include "resident_portion/resident_portion.h"
#include "tests/scripted/scripted.h"
#include "tests/support/records.h"
#include "tests/support/scripted_varkecfg.h"

namespace {

using host::ResidentPortion;
using Taken = ResidentPortion::Taken;

// kForeign is an offset within kSegment too, clear of the block at kOffset; a second INT 16h
// handler goes there in the TERMINATE test below.
constexpr uint16_t kSegment = 0x9000, kOffset = 0x0100, kForeign = 0x0800;
// The address the block is told INT 16h had before it. A successful TERMINATE has to put this back
// in the vector.
constexpr uint16_t kBiosOffset = 0xE82E, kBiosSegment = 0xF000;
constexpr uint16_t kBlockBytes = ResidentBlock::kEntrySize;  // up to the end of the far jump at +90

// A key event has the scan code in its low byte and the BIOS shift flags in its high byte: 4001h
// is scan code 01h with Caps Lock (40h).
const uint16_t kEsc = 0x0001, kCapsEsc = 0x4001, kDown = 0x0050;

// A block as the stand-ins lay it out, with these hotkey codes, and INT 16h
// pointing at it.
void place_block(uint16_t segment, uint16_t offset, uint16_t activate, uint16_t terminate) {
  std::string record = testing_support::default_record();
  // The attributes all differ, so a field drawn in another's colour changes the screen.
  record.replace(0, 9, "\x71\x12\x23\x34\x45\x56\x67\x02\x1B", 9);
  // Codes are stored low byte first: 0A23h becomes 23h at 9 and 0Ah at 10.
  record[9] = static_cast<char>(activate), record[10] = static_cast<char>(activate >> 8);
  record[11] = static_cast<char>(terminate), record[12] = static_cast<char>(terminate >> 8);
  uint8_t block[ResidentBlock::kEntrySize];
  write_resident_entry(block, kBiosOffset, kBiosSegment);
  memcpy(block + ResidentBlock::kRecord, record.data(), ConfigRecord::kSize);
  // The cast wraps the offset within the segment, as a real-mode address does: for a block at
  // 2000:FFF0, byte 16 lands at 2000:0000.
  for (uint16_t n = 0; n < sizeof block; ++n) pc::poke(segment, static_cast<uint16_t>(offset + n), block[n]);
  pc::poke_word(0, kInt16VectorOffset, offset);
  pc::poke_word(0, kInt16VectorSegment, segment);
}

std::string block_bytes(uint16_t segment, uint16_t offset) {
  std::string bytes;
  for (uint16_t n = 0; n < kBlockBytes; ++n)
    bytes += static_cast<char>(pc::peek(segment, static_cast<uint16_t>(offset + n)));
  return bytes;
}

// Some screen of a program's own, and the cursor somewhere in it.
void program_screen() {
  detect_video();
  // The starting column and the attribute (10h to 28h) both change from row to row, so a row given
  // back in the wrong place or colour shows up in the comparison.
  for (uint8_t row = 0; row < 25; ++row)
    put_text(row, static_cast<uint8_t>(row * 3), static_cast<uint8_t>(0x10 + row), "a program's own screen");
  pc::video_set_cursor(0, 17, 42);
}

// What the resident screen is for the block as it is now, drawn on a PC of its own.
std::string resident_screen_of_block(uint16_t segment, uint16_t offset, uint8_t video_mode) {
  // The record has to be read before `other` exists: the pc:: calls name no machine, and from
  // there on they reach the new one. The caller's PC has its turn again when `other` goes out of
  // scope.
  uint8_t record[ConfigRecord::kSize];
  for (uint16_t i = 0; i < ConfigRecord::kSize; ++i)
    record[i] = pc::peek(segment, static_cast<uint16_t>(offset + ResidentBlock::kRecord + i));
  host::ScriptedPc other;
  other.machine().video_mode = video_mode;
  detect_video();
  // Drawn straight from the record, without a ResidentPortion, so the expected screen does not
  // depend on the pop-up logic under test.
  draw_resident_screen(appearance_of_record(record));
  return other.screen_bytes();
}

struct KeyCase {
  const char* what;
  uint16_t activate, terminate;  // as captured
  uint16_t key_event;
  Taken taken;
};

// Either Shift stands for the other and lock bits do not count. So 2914h (Num Lock 20h, Alt 08h,
// right Shift 01h) matches 0A14h (Alt 08h, left Shift 02h), while an added or missing Ctrl or
// Shift makes it another key.
const KeyCase kKeyCases[] = {
    {"ACTIVATE as captured", 0x0A23, 0x0A14, 0x0A23, Taken::kPoppedUp},
    {"captured with Caps Lock, pressed with it released", 0x4A23, 0x0A14, 0x0A23, Taken::kPoppedUp},
    {"captured without Caps Lock, pressed with it on", 0x0A23, 0x0A14, 0x4A23, Taken::kPoppedUp},
    {"captured with left Shift, pressed with right Shift", 0x0A23, 0x0A14, 0x0923, Taken::kPoppedUp},
    {"Ctrl+Alt+X is not Alt+X", 0x082D, 0x0A14, 0x0C2D, Taken::kPassed},
    {"Alt+X is not Ctrl+Alt+X", 0x0C2D, 0x0A14, 0x082D, Taken::kPassed},
    {"Alt+H without Shift", 0x0A23, 0x0A14, 0x0823, Taken::kPassed},
    {"Esc with nothing up", 0x0A23, 0x0A14, kEsc, Taken::kPassed},
    {"TERMINATE with right Shift and Num Lock", 0x0A23, 0x0A14, 0x2914, Taken::kRemoved},
    // Both match one key: ACTIVATE goes first.
    {"a key both hotkeys match", 0x2A23, 0x0A23, 0x0A23, Taken::kPoppedUp},
};

TEST(ResidentPortion, TakesItsHotkeysByTheMatchingRule) {
  for (const KeyCase& c : kKeyCases) {
    // A PC for each case, so that a removed block or a screen left up does not carry over into the
    // next.
    host::ScriptedPc pc;
    place_block(kSegment, kOffset, c.activate, c.terminate);
    program_screen();
    const std::string before = pc.screen_bytes();
    ResidentPortion resident(kSegment, kOffset);
    EXPECT_EQ(resident.key(c.key_event), c.taken) << c.what;
    EXPECT_EQ(resident.up(), c.taken == Taken::kPoppedUp) << c.what;
    // Both sides are truth values: the screen must change on a pop-up and must stay byte for byte
    // the same otherwise, removal included.
    EXPECT_EQ(pc.screen_bytes() == before, c.taken != Taken::kPoppedUp) << c.what;
  }
}

TEST(ResidentPortion, PopsUpTheBlocksValuesAndGivesTheScreenBackExactly) {
  struct Place {
    const char* what;
    uint16_t segment, offset;
    uint8_t video_mode;
  };
  const Place places[] = {
      {"colour", kSegment, kOffset, 3},
      {"monochrome", kSegment, kOffset, 7},
      {"a block that wraps within its segment", 0x2000, 0xFFF0, 3},
  };
  for (const Place& at : places) {
    host::ScriptedPc pc;
    // Set before program_screen(), whose detect_video() call comes ahead of its drawing.
    pc.machine().video_mode = at.video_mode;
    place_block(at.segment, at.offset, 0x0A23, 0x0A14);
    program_screen();
    const std::string before = pc.screen_bytes();
    ResidentPortion resident(at.segment, at.offset);
    // A save after it was loaded: the values of the moment count.
    pc::poke(at.segment, static_cast<uint16_t>(at.offset + ResidentBlock::kAttributes + kTitle), 0x4E);
    // Twelve characters and eight blanks. The loop copies these 20 and not the literal's NUL, so
    // the last byte of the 21-byte name field stays as it was.
    const char name[] = "CTRL-ALT-F10        ";
    for (uint16_t i = 0; i < 20; ++i)
      pc::poke(at.segment, static_cast<uint16_t>(at.offset + ResidentBlock::kActivateName + i),
               static_cast<uint8_t>(name[i]));

    ASSERT_EQ(resident.key(0x0A23), Taken::kPoppedUp) << at.what;
    EXPECT_EQ(pc.screen_bytes(), resident_screen_of_block(at.segment, at.offset, at.video_mode)) << at.what;
    // Column 19 is where the name starts, right after the 19 characters of "ACTIVATE HOTKEY IS ".
    EXPECT_EQ(testing_support::text_at(pc, 8, 19, 12), "CTRL-ALT-F10") << at.what;
    EXPECT_EQ(testing_support::text_at(pc, 16, 29, 21), "ESC-Close This Screen") << at.what;

    EXPECT_EQ(resident.key(kEsc), Taken::kClosed) << at.what;
    EXPECT_FALSE(resident.up());
    EXPECT_EQ(pc.screen_bytes(), before) << at.what;
    EXPECT_EQ(pc.machine().cursor_row[0], 17) << at.what;
    EXPECT_EQ(pc.machine().cursor_column[0], 42) << at.what;
    // And again, from the screen given back.
    EXPECT_EQ(resident.key(0x0A23), Taken::kPoppedUp) << at.what;
    EXPECT_EQ(resident.key(kEsc), Taken::kClosed) << at.what;
    EXPECT_EQ(pc.screen_bytes(), before) << at.what;
  }
}

TEST(ResidentPortion, WhileUpOnlyEscDoesAnything) {
  host::ScriptedPc pc;
  place_block(kSegment, kOffset, 0x0A23, 0x0A14);
  program_screen();
  const std::string before = pc.screen_bytes();
  const std::string block = block_bytes(kSegment, kOffset);
  ResidentPortion resident(kSegment, kOffset);
  ASSERT_EQ(resident.key(0x0A23), Taken::kPoppedUp);
  const std::string popped_up = pc.screen_bytes();
  // ACTIVATE, TERMINATE with either Shift, Down and Ctrl+Enter. While the screen is up they are
  // swallowed as kIgnored, not handed on as kPassed.
  for (uint16_t key : {uint16_t{0x0A23}, uint16_t{0x0914}, uint16_t{0x0A14}, kDown, uint16_t{0x041C}}) {
    EXPECT_EQ(resident.key(key), Taken::kIgnored) << std::hex << key;
    EXPECT_TRUE(resident.up());
  }
  EXPECT_EQ(pc.screen_bytes(), popped_up);
  EXPECT_EQ(block_bytes(kSegment, kOffset), block) << "TERMINATE while up left it loaded";
  EXPECT_EQ(pc::peek_word(0, kInt16VectorOffset), kOffset);
  // Has to come after the loop, which needs the screen up. The lock bit in 4001h does not keep it
  // from being Esc.
  EXPECT_EQ(resident.key(kCapsEsc), Taken::kClosed) << "Esc with Caps Lock on";
  EXPECT_EQ(pc.screen_bytes(), before);
}

TEST(ResidentPortion, RefreshDrawsASaveMadeWhileUp) {
  host::ScriptedPc pc;
  place_block(kSegment, kOffset, 0x0A23, 0x0A14);
  ResidentPortion resident(kSegment, kOffset);
  // refresh() tells whether it drew: false with nothing up, and false while the block still
  // matches what is shown.
  EXPECT_FALSE(resident.refresh()) << "nothing is up";
  ASSERT_EQ(resident.key(0x0A23), Taken::kPoppedUp);
  EXPECT_FALSE(resident.refresh()) << "the block as shown";
  const std::string first = pc.screen_bytes();
  pc::poke(kSegment, kOffset + ResidentBlock::kAttributes + kTitle, 0x2F);
  EXPECT_TRUE(resident.refresh());
  EXPECT_EQ(pc.screen_bytes(), resident_screen_of_block(kSegment, kOffset, 3));
  EXPECT_NE(pc.screen_bytes(), first);
  EXPECT_EQ(pc.attribute(0, 0), 0x2F) << "the title";
  // The redraw made the new values the ones compared against, so a second call with no further
  // save finds nothing to do.
  EXPECT_FALSE(resident.refresh());
}

TEST(ResidentPortion, TerminateWithNothingHookedOverRemovesIt) {
  host::ScriptedPc pc;
  place_block(kSegment, kOffset, 0x0A23, 0x0A14);
  const std::string block = block_bytes(kSegment, kOffset);
  ResidentPortion resident(kSegment, kOffset);
  EXPECT_EQ(resident.key(0x0A14), Taken::kRemoved);
  EXPECT_TRUE(resident.removed());
  EXPECT_EQ(pc::peek_word(0, kInt16VectorOffset), kBiosOffset);
  EXPECT_EQ(pc::peek_word(0, kInt16VectorSegment), kBiosSegment);
  EXPECT_EQ(resident_loaded(), 0) << "a later save finds it gone";
  EXPECT_EQ(pc.machine().tones_started, 0u);
  // Removal unhooks the vector and leaves the block's memory as it was, so the refused hotkeys
  // below come from the removed state, not from wiped codes.
  EXPECT_EQ(block_bytes(kSegment, kOffset), block);
  // Gone: its hotkeys are keys like any other.
  EXPECT_EQ(resident.key(0x0A23), Taken::kPassed);
  EXPECT_EQ(resident.key(0x0A14), Taken::kPassed);
}

TEST(ResidentPortion, TerminateUnderAnotherHandlerStaysWithTheErrorTone) {
  host::ScriptedPc pc;
  place_block(kSegment, kOffset, 0x0A23, 0x0A14);
  // A five-byte handler that just chains on: the opcode at 0800h, the block's offset at 0801h and
  // its segment at 0803h.
  pc::poke(kSegment, kForeign, ResidentBlock::kFarJumpOpcode);
  pc::poke_word(kSegment, kForeign + 1, kOffset);
  pc::poke_word(kSegment, kForeign + 3, kSegment);
  // The offset alone changes, since this handler shares the block's segment. The vector now
  // reaches the block by way of the jump, so putting the BIOS address back would cut the other
  // handler off.
  pc::poke_word(0, kInt16VectorOffset, kForeign);
  const std::string block = block_bytes(kSegment, kOffset);
  ResidentPortion resident(kSegment, kOffset);
  EXPECT_EQ(resident.key(0x0A14), Taken::kRefused);
  EXPECT_FALSE(resident.removed());
  EXPECT_EQ(pc::peek_word(0, kInt16VectorOffset), kForeign);
  EXPECT_EQ(pc::peek_word(0, kInt16VectorSegment), kSegment);
  EXPECT_EQ(block_bytes(kSegment, kOffset), block);
  EXPECT_EQ(pc.machine().tones_started, 1u);
  EXPECT_FALSE(pc.machine().speaker_on);
  // The timer counts at 1193182 Hz, and integer division gives a divisor of 11931.
  EXPECT_EQ(pc.machine().timer_divisor, 1193182 / 100) << "the error tone's 100 Hz";
  // Still there: ACTIVATE still pops up.
  EXPECT_EQ(resident.key(0x0A23), Taken::kPoppedUp);
}

TEST(ResidentPortion, ActivateOutsideTheTextModesGivesTheErrorTone) {
  host::ScriptedPc pc;
  place_block(kSegment, kOffset, 0x0A23, 0x0A14);
  program_screen();
  const std::string before = pc.screen_bytes();
  // Mode 12h is a graphics mode, with no text cells to save or draw over. It is set after the
  // program's screen was drawn and copied in text mode.
  pc.machine().video_mode = 0x12;
  ResidentPortion resident(kSegment, kOffset);
  EXPECT_EQ(resident.key(0x0A23), Taken::kRefused);
  EXPECT_FALSE(resident.up());
  EXPECT_EQ(pc.machine().tones_started, 1u);
  // Back to the mode in which `before` was taken, so that the two copies are read alike.
  pc.machine().video_mode = 3;
  EXPECT_EQ(pc.screen_bytes(), before);
}

}  // namespace
