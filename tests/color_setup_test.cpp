// Color Setup: the menu, the editors in their order, the blinking sample, the
// stored steps, and the Border editor's care for the command samples.
#include "colors/color_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "console/bios.h"
#include "console/video.h"
#include "platform/pc.h"
#include "preview/preview.h"
#include "tests/scripted/scripted.h"
#include "tests/support/bios_keys.h"
#include "tests/support/records.h"
#include "tests/support/saved_settings.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

// One starting colour per AttributeIndex: the high digit is the background, the low digit the
// foreground, and 80h is left clear because it is the blink bit. Expected values below derive from
// these: the Title's 40h shows as C0h while it blinks and steps down to 41h.
const uint8_t kDefaults[kAttributeCount] = {0x1F, 0x1F, 0x0E, 0x04, 0x1F, 0x1E, 0x40, 0x30, 0x40};

// The mode on a fresh preview; the exit status is the mode's result, or
// kWaitingForKey when the keys ran out while an editor waited.
void color_setup_program() {
  detect_video();
  clear_screen();
  draw_preview();
  // The result of run_color_setup, 0 after Enter or 1 after Esc, becomes the exit status that
  // run_child returns.
  pc::exit_process(static_cast<uint8_t>(run_color_setup()));
}

// Tests look at the mode in two ways. Calling run_color_setup directly needs a key list that ends
// in Esc or Enter, and shows the screen and AttributeSet after the editor has closed. run_child
// stops with an editor still waiting for a key, so it is the way to see a blinking sample.
class ColorSetup : public ::testing::Test {
 protected:
  SavedSettings saved;
  host::ScriptedPc pc;
  TempDir dir;

  // Also called again inside a test that runs several cases, to put back both the colours and the
  // preview.
  void SetUp() override {
    for (int k = 0; k < kAttributeCount; ++k) AttributeSet[k] = kDefaults[k];
    detect_video();
    clear_screen();
    draw_preview();
  }

  // Steps made in the child reach the screen in pc but not this process's AttributeSet.
  int run_child() { return pc.run(dir.path().c_str(), color_setup_program); }
};

TEST_F(ColorSetup, MenuAndTheFirstEditor) {
  EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);
  expect_rows(pc, 10, {
      "                              *** COLOR SETUP ***                               ",
      "..............................rrrrrrrrrrrrrrrrrrrw..............................",
      "                                                                                ",
      "................................................................................",
      "       ←-Last Attribute        →-Next Attribute       ESC-End VARKECFG          ",
      "wwwwwwwrwwwwwwwwwwwwwwwwwwwwwwwrwwwwwwwwwwwwwwwwwwwwwwrrrwwwwwwwwwwwwwwwwwwwwwww",
      "                                                                                ",
      "..............wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...............",
      "          ↑-Last Color           ↓-Next Color     RETURN-Exit Color Setup       ",
      "..........rwwwwwwwwwww...........rwwwwwwwwwww.....rrrrrrwwwwwwwwwwwwwwwww.......",  // not cleared from column 73 on
      "                                                                                ",
      "................................................................................",
      "                             *** TITLE ATTRIBUTE ***                            ",
      "...................wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...................",
  });
  // The Title editor: its sample blinks.
  expect_attribute(pc, 0, 0, 28, 0xC0);
  // Drawing the menu, label and sample leaves the cursor where clear_screen put it.
  EXPECT_EQ(pc.machine().cursor_row[0], 0);
  EXPECT_EQ(pc.machine().cursor_column[0], 0);
}

TEST_F(ColorSetup, MenuBlanksCoverWhatHotKeySetupLeft) {
  // Filler in the rows where the menu writes, so that every cell it does not cover still shows as
  // '#'.
  for (int row : {10, 12, 13}) put_text(static_cast<uint8_t>(row), 0, 0x70, std::string(80, '#').c_str());
  pc.keys({kEsc});
  EXPECT_EQ(run_color_setup(), 1);
  // The heading is written with one trailing blank, columns 30 to 49; row 12 is blanked in full,
  // and row 13 only in columns 14 to 64.
  EXPECT_EQ(text_at(pc, 10, 29, 22), "#*** COLOR SETUP *** #");
  EXPECT_EQ(pc.row_text(12).find('#'), std::string::npos);
  EXPECT_EQ(text_at(pc, 13, 13, 53), "#" + std::string(51, ' ') + "#");
}

TEST_F(ColorSetup, DownStepsAndStoresAtOnceAndEscKeepsIt) {
  pc.keys({kDown});
  EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);
  expect_attribute(pc, 0, 0, 28, 0xC1);  // the new colours, still blinking

  // The child took the first key from the shared queue; here all four come.
  pc.keys({kDown, kDown, kUp, kEsc});
  // AttributeSet still holds 40h here, so the keys give 41h, 42h, then 41h again.
  EXPECT_EQ(run_color_setup(), 1);
  EXPECT_EQ(AttributeSet[kTitle], 0x41);
  expect_attribute(pc, 0, 0, 28, 0x41);  // plain once the editor ends
}

TEST_F(ColorSetup, EnterPassesOnWithItsResult) {
  pc.keys({kRight, kEnter});
  EXPECT_EQ(run_color_setup(), 0);
  // Right moved the blinking to the Mode Indicator sample, so this is the one that Enter must
  // redraw plain.
  expect_attribute(pc, 0, 56, 79, 0x30);  // no sample left blinking
}

// There are nine editors in a ring: nine Rights return to Title, and one Left from Title reaches
// Border.
TEST_F(ColorSetup, EditorOrderAndItsWrapAround) {
  struct Case {
    int rights;
    int lefts;
    AttributeIndex stepped;
  } cases[] = {
      {1, 0, kModeIndicator}, {2, 0, kHeaderString},     {3, 0, kCommandHighlighted},
      {4, 0, kCommandNormal}, {5, 0, kTextHighlighted}, {6, 0, kTextNormal},
      {7, 0, kErrorString},   {8, 0, kBorder},           {9, 0, kTitle},
      {0, 1, kBorder},        {0, 2, kErrorString},      {9, 9, kTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rights << " right, " << c.lefts << " left");
    // The previous case stepped one colour, which would otherwise count as a wrong change in this
    // one.
    SetUp();
    for (int i = 0; i < c.rights; ++i) pc.keys({kRight});
    for (int i = 0; i < c.lefts; ++i) pc.keys({kLeft});
    // Down marks whichever editor is open, so the one changed entry in AttributeSet tells where
    // the arrows led.
    pc.keys({kDown, kEsc});
    EXPECT_EQ(run_color_setup(), 1);
    for (int k = 0; k < kAttributeCount; ++k) {
      uint8_t expected = kDefaults[k];
      if (k == c.stepped) expected = static_cast<uint8_t>(expected == 0x1F ? 0x20 : expected + 1);
      EXPECT_EQ(AttributeSet[k], expected) << k;
    }
  }
}

// Each label fills the same 42 cells, columns 19 to 60, so a short one wipes out a longer one
// before it; the cells on either side keep 07h.
TEST_F(ColorSetup, LabelsOverwriteEachOther) {
  const char* title = "          *** TITLE ATTRIBUTE ***         ";
  pc.keys({kRight, kRight, kRight, kLeft, kLeft, kLeft});
  EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);
  EXPECT_EQ(text_at(pc, 16, 19, 42), title);
  EXPECT_EQ(pc.attribute(16, 18), 0x07);
  EXPECT_EQ(pc.attribute(16, 61), 0x07);
}

TEST_F(ColorSetup, BorderEditorKeepsTheCommandSamplesPlain) {
  for (bool stepped : {false, true}) {
    SCOPED_TRACE(stepped ? "after a step" : "at the start");
    // A new PC for each pass, so neither keys nor screen carry over from the other.
    host::ScriptedPc child;
    child.key(kLeft.scan, kLeft.character, kLeft.shift);
    if (stepped) child.key(kDown.scan, kDown.character, kDown.shift);
    EXPECT_EQ(child.run(dir.path().c_str(), color_setup_program), host::ScriptedPc::kWaitingForKey);
    // The blink bit on top of the border colour: 1Fh gives 9Fh, and the stepped 20h gives A0h.
    uint8_t border = stepped ? 0xA0 : 0x9F;
    EXPECT_EQ(child.row_text(16).substr(19, 42), "         *** BORDER ATTRIBUTE ***         ");
    for (int row : {1, 24}) {
      EXPECT_EQ(child.attribute(row, 0), border);
      EXPECT_EQ(child.attribute(row, 79), border);
    }
    EXPECT_EQ(child.row_text(1).substr(25, 29), "Command Highlighted Attribute");
    // The command samples lie inside the border rows. At the start this one has the border's own
    // colour, 1Fh, so only the missing blink bit shows that it was left alone.
    EXPECT_EQ(child.attribute(1, 25), 0x1F);
    EXPECT_EQ(child.row_text(24).substr(25, 24), "Command Normal Attribute");
    EXPECT_EQ(child.attribute(24, 48), 0x1E);
  }
}

TEST_F(ColorSetup, BorderEditorEndsWithEverythingPlain) {
  // The second Left leaves Border for Error String, so Border must be redrawn plain on the way
  // out, again without painting over the samples.
  pc.keys({kLeft, kDown, kLeft, kEsc});
  EXPECT_EQ(run_color_setup(), 1);
  EXPECT_EQ(AttributeSet[kBorder], 0x20);
  expect_attribute(pc, 1, 0, 24, 0x20);
  expect_attribute(pc, 1, 25, 53, 0x1F);
  expect_attribute(pc, 24, 25, 48, 0x1E);
  expect_attribute(pc, 24, 49, 79, 0x20);
}

TEST_F(ColorSetup, SecondEntryStartsAtTitle) {
  // Both runs draw on this one queue: the first ends at Enter, and the second gets Down and Esc.
  // Had the position been remembered, Down would have changed Header String instead.
  pc.keys({kRight, kRight, kEnter, kDown, kEsc});
  EXPECT_EQ(run_color_setup(), 0);
  EXPECT_EQ(run_color_setup(), 1);
  EXPECT_EQ(AttributeSet[kTitle], 0x41);
  EXPECT_EQ(AttributeSet[kHeaderString], 0x40);
}

TEST_F(ColorSetup, StoredBlinkBitStaysUntilTheFirstStep) {
  AttributeSet[kTitle] = 0xC0;
  pc.keys({kRight, kLeft, kEnter});
  EXPECT_EQ(run_color_setup(), 0);
  // Opening, leaving and reopening the editor stores nothing, so C0h survives.
  EXPECT_EQ(AttributeSet[kTitle], 0xC0);
  pc.keys({kDown, kEsc});
  EXPECT_EQ(run_color_setup(), 1);
  // The step drops the blink bit before counting: C0h becomes 40h, then 41h.
  EXPECT_EQ(AttributeSet[kTitle], 0x41);
}

TEST_F(ColorSetup, KeysActByScanCodeWhateverTheShiftState) {
  AttributeSet[kTitle] = 0x01;
  // Up with Shift and Num Lock, keypad 8 with Num Lock (the Up arrow's scan
  // code), then keys that mean nothing here.
  pc.keys({{0x48, 0, 0x22}, {0x48, '8', 0x20}, kTab, {0x2D, 'x', 0}, {0x39, ' ', 0}, {0x3B, 0, 0}, {0x1C, 0x0A, 0x04}});
  EXPECT_EQ(run_color_setup(), 0);  // Ctrl+Enter passes on like Enter
  // Going up from 01h passes over 00h, black on black, and wraps to 7Fh, the highest value without
  // the blink bit.
  EXPECT_EQ(AttributeSet[kTitle], 0x7E);  // 01h -> 7Fh -> 7Eh
  EXPECT_EQ(pc.machine().bells, 0u);
}

TEST_F(ColorSetup, SteppingNeverShowsAnInvisibleCombination) {
  AttributeSet[kTitle] = 0x10;
  pc.keys({kDown, kEsc});
  EXPECT_EQ(run_color_setup(), 1);
  // 11h would be blue on blue, so the step from 10h goes on to 12h.
  EXPECT_EQ(AttributeSet[kTitle], 0x12);
}

// The whole program: Down on Title, Esc, save.
TEST(ColorSetupSaved, DownOnTitleIsSavedAtByte6) {
  host::ScriptedPc pc;
  TempDir dir;
  pc.type("y");
  pc.key(0x50, 0, 0);
  pc.type("\x1By");
  // The first y accepts the new file, Esc ends the editing and the last y saves.
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  std::string expected = default_record();
  expected[6] = 0x41;
  EXPECT_EQ(read_file(dir.file("VARKE.CFG")), expected);
}

}  // namespace
