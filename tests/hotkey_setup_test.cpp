// HotKey Setup: the menu, the selected name blinking, the commands by scan
// code, captures taken or refused by name, the selection passing on, and what
// a capture leaves in VARKE.CFG.
#include "hotkeys/hotkey_setup.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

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

const host::Key kZ{0x2C, 'z', 0};

const char kDefaultActivate[] = "SHIFT-ALT-H         ";
const char kDefaultTerminate[] = "SHIFT-ALT-T         ";

HotkeyName make_name(const char* text) {
  HotkeyName name;
  memset(&name, 0, sizeof name);
  memcpy(name.text, text, strnlen(text, kHotkeyNameLength));
  return name;
}

std::string padded(const std::string& text) { return text + std::string(20 - text.size(), ' '); }

// The mode on the preview the fixture drew; the exit status is its result, or
// kWaitingForKey when the keys ran out while a hotkey waited for one.
void hotkey_setup_program() { pc::exit_process(static_cast<uint8_t>(run_hotkey_setup())); }

class HotKeySetup : public ::testing::Test {
 protected:
  SavedSettings saved;
  host::ScriptedPc pc;
  TempDir dir;

  void SetUp() override {
    defaults();
    detect_video();
    clear_screen();
    draw_preview();
  }
  static void defaults() {
    hotkey_names[kActivate] = make_name(kDefaultActivate);
    hotkey_names[kTerminate] = make_name(kDefaultTerminate);
    hotkey_codes[kActivate] = 0x0A23;
    hotkey_codes[kTerminate] = 0x0A14;
  }

  int run_child() { return pc.run(dir.path().c_str(), hotkey_setup_program); }

  void expect_hotkey(Hotkey hotkey, const std::string& name, uint16_t code) {
    EXPECT_EQ(std::string(hotkey_names[hotkey].text, sizeof hotkey_names[hotkey].text), padded(name) + '\0');
    EXPECT_EQ(hotkey_codes[hotkey], code);
  }
  void expect_defaults() {
    expect_hotkey(kActivate, "SHIFT-ALT-H", 0x0A23);
    expect_hotkey(kTerminate, "SHIFT-ALT-T", 0x0A14);
  }
};

TEST_F(HotKeySetup, ScreenOnEntry) {
  // What Color Setup, or anything else, left on rows 9 to 17.
  for (int row = 9; row <= 17; ++row) put_text(static_cast<uint8_t>(row), 0, 0x07, std::string(80, '#').c_str());
  EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);

  // The ACTIVATE name blinks; the labels and the other name stay as drawn.
  expect_rows(pc, 8, {
      "ACTIVATE HOTKEY IS SHIFT-ALT-H          TERMINATE HOTKEY IS SHIFT-ALT-T         ",
      "wwwwwwwwwwwwwwwwwwwRRRRRRRRRRRRRRRRRRRR.wwwwwwwwwwwwwwwwwwwwrrrrrrrrrrrrrrrrrrrr",
      "################################################################################",
      "................................................................................",
      "##############################*** HOTKEY SETUP ***##############################",
      "..............................rrrrrrrrrrrrrrrrrrrr..............................",
      "################################################################################",
      "................................................................................",
      "TAB-Next HotKey             RETURN-Exit HotKey Setup            ESC-End VARKECFG",
      "rrrwwwwwwwwwwwwwwwwwwwwwwwwwrrrrrrwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwrrrwwwwwwwwwwwww",
      "##############Hit Desired Key Sequence To Change Indicated HotKey###############",
      "..............wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...............",
      "                                                                                ",
      "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww",
      "################################################################################",
      "................................................................................",
      "####################### *** ACTIVATE HotKey Sequence ***########################",
      ".......................wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww........................",
      "################################################################################",
      "................................................................................",
  });
  EXPECT_EQ(pc.machine().cursor_row[0], 0);
  EXPECT_EQ(pc.machine().cursor_column[0], 0);
}

TEST_F(HotKeySetup, TabPassesTheBlinkingNameAndTheLabel) {
  struct Case {
    int tabs;
    int blinking_column, plain_column;
    std::string label;  // row 16 from column 23 on
  } cases[] = {
      {1, 60, 19, "*** TERMINATE HotKey Sequence ***"},
      {2, 19, 60, " *** ACTIVATE HotKey Sequence ***"},  // the blanks cover the longer label
      {3, 60, 19, "*** TERMINATE HotKey Sequence ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabs);
    SetUp();
    for (int i = 0; i < c.tabs; ++i) pc.keys({kTab});
    EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);
    expect_attribute(pc, 8, c.blinking_column, c.blinking_column + 19, 0xF0);
    expect_attribute(pc, 8, c.plain_column, c.plain_column + 19, 0x70);
    EXPECT_EQ(text_at(pc, 16, 23, 33), c.label);
    EXPECT_EQ(text_at(pc, 8, 19, 20), kDefaultActivate);
    EXPECT_EQ(text_at(pc, 8, 60, 20), kDefaultTerminate);
  }
}

TEST_F(HotKeySetup, CommandsActByScanCodeWhateverShiftKeysAreHeld) {
  for (uint8_t scan : {0x01, 0x0F, 0x1C}) {
    for (int shift = 0; shift < 0x100; shift += 0x11) {  // every Shift, Ctrl and Alt combination, locks mixed in
      for (Hotkey hotkey : {kActivate, kTerminate}) {
        SCOPED_TRACE(testing::Message() << "scan " << int{scan} << " shift " << shift << " hotkey " << hotkey);
        pc.key(scan, 0, static_cast<uint8_t>(shift));
        EXPECT_EQ(edit_hotkey(hotkey), scan);
        expect_defaults();
        expect_attribute(pc, 8, kHotkeyNameColumns[hotkey], kHotkeyNameColumns[hotkey] + 19, 0x70);
      }
    }
  }
  EXPECT_EQ(pc.machine().bells, 0u);
}

TEST_F(HotKeySetup, ModeResultAndTheSelectionInTurn) {
  struct Case {
    std::vector<host::Key> keys;
    int16_t result;
    const char* activate;
    const char* terminate;
  } cases[] = {
      {{kEsc}, 1, "SHIFT-ALT-H", "SHIFT-ALT-T"},
      {{{0x01, 0x1B, 0x28}}, 1, "SHIFT-ALT-H", "SHIFT-ALT-T"},  // Alt+Esc with Num Lock
      {{kEnter}, 0, "SHIFT-ALT-H", "SHIFT-ALT-T"},
      {{{0x1C, 0x0A, 0x04}}, 0, "SHIFT-ALT-H", "SHIFT-ALT-T"},  // Ctrl+Enter
      {{kZ, kEsc}, 1, "Z", "SHIFT-ALT-T"},                       // Esc on TERMINATE
      {{kZ, kEnter}, 0, "Z", "SHIFT-ALT-T"},
      {{{0x0F, 0, 0x01}, kZ, kEsc}, 1, "SHIFT-ALT-H", "Z"},      // Shift+Tab moves on like Tab
      {{kTab, kTab, kZ, kEsc}, 1, "Z", "SHIFT-ALT-T"},
      {{kZ, kCtrlF1, {0x2D, 'x', 0}, kEsc}, 1, "X", "CTRL-F1"},  // each key passes the selection on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activate + std::string(" / ") + c.terminate);
    SetUp();
    pc.keys(c.keys);
    EXPECT_EQ(run_hotkey_setup(), c.result);
    EXPECT_EQ(std::string(hotkey_names[kActivate].text), padded(c.activate));
    EXPECT_EQ(std::string(hotkey_names[kTerminate].text), padded(c.terminate));
    EXPECT_EQ(pc.keys_left(), 0u);
  }
  EXPECT_EQ(pc.machine().bells, 0u);
}

TEST_F(HotKeySetup, AcceptedKeyIsStoredWholeAndShownPlain) {
  pc.keys({{0x5E, 0, 0x64}});  // Ctrl+F1 with Caps and Num Lock
  EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);
  EXPECT_EQ(text_at(pc, 8, 19, 20), padded("CTRL-F1"));
  expect_attribute(pc, 8, 19, 38, 0x70);
  expect_attribute(pc, 8, 60, 79, 0xF0);  // TERMINATE's turn now

  pc.keys({{0x5E, 0, 0x64}, kEsc});
  EXPECT_EQ(run_hotkey_setup(), 1);
  expect_hotkey(kActivate, "CTRL-F1", 0x645E);
  expect_hotkey(kTerminate, "SHIFT-ALT-T", 0x0A14);
}

TEST_F(HotKeySetup, OwnCombinationAgainIsTakenWithTheLockBitsOfTheMoment) {
  pc.keys({{0x23, 0, 0x2A}, {0x14, 0, 0x19}, kEsc});  // Num Lock; right Shift with Scroll Lock
  EXPECT_EQ(run_hotkey_setup(), 1);
  expect_hotkey(kActivate, "SHIFT-ALT-H", 0x2A23);
  expect_hotkey(kTerminate, "SHIFT-ALT-T", 0x1914);
  EXPECT_EQ(pc.machine().bells, 0u);
}

TEST_F(HotKeySetup, OtherHotkeysNameIsRefusedWithTheBell) {
  struct Case {
    const char* what;
    std::vector<host::Key> keys;  // ending on the step after the refusal
  } cases[] = {
      {"right Shift for ACTIVATE", {{0x14, 0, 0x09}}},
      {"both Shift keys for ACTIVATE", {{0x14, 0, 0x0B}}},
      {"Num Lock on for ACTIVATE", {{0x14, 0, 0x2A}}},
      {"right Shift for TERMINATE", {kTab, {0x23, 0, 0x09}, kTab}},
      {"Caps Lock on for TERMINATE", {kTab, {0x23, 0, 0x4A}, kTab}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::ScriptedPc child;
    for (const host::Key& k : c.keys) child.key(k.scan, k.character, k.shift);
    EXPECT_EQ(child.run(dir.path().c_str(), hotkey_setup_program), host::ScriptedPc::kWaitingForKey);
    EXPECT_EQ(child.machine().bells, 1u);
    // Both names as they were, plain but for TERMINATE, whose turn it is.
    EXPECT_EQ(child.row_text(8).substr(19, 20), kDefaultActivate);
    EXPECT_EQ(child.row_text(8).substr(60, 20), kDefaultTerminate);
    EXPECT_EQ(child.attribute(8, 19), 0x70);
    EXPECT_EQ(child.attribute(8, 60), 0xF0);
  }
  // The settings too, and the selection moves on after a refusal.
  pc.keys({{0x14, 0, 0x09}, kZ, kEsc});
  EXPECT_EQ(run_hotkey_setup(), 1);
  expect_hotkey(kActivate, "SHIFT-ALT-H", 0x0A23);
  expect_hotkey(kTerminate, "Z", 0x002C);
  EXPECT_EQ(pc.machine().bells, 1u);
}

TEST_F(HotKeySetup, TerminateIsComparedWithActivateAsItStandsNow) {
  pc.keys({kCtrlF1,      // ACTIVATE: taken
        kShiftAltH,   // TERMINATE: ACTIVATE's old name, taken
        kShiftAltH,   // ACTIVATE: now TERMINATE's, refused
        kCtrlF1,      // TERMINATE: ACTIVATE's new name, refused
        kEsc});
  EXPECT_EQ(run_hotkey_setup(), 1);
  expect_hotkey(kActivate, "CTRL-F1", 0x045E);
  expect_hotkey(kTerminate, "SHIFT-ALT-H", 0x0A23);
  EXPECT_EQ(pc.machine().bells, 2u);
}

TEST_F(HotKeySetup, NamesCutToTheSame20CharactersAreEqual) {
  pc.keys({{0x4A, 0, 0x0E}, {0x4C, 0, 0x0E}, kEsc});  // Shift+Ctrl+Alt with keypad -, then keypad 5
  EXPECT_EQ(run_hotkey_setup(), 1);
  expect_hotkey(kActivate, "SHIFT-CTRL-ALT-KEYPA", 0x0E4A);
  expect_hotkey(kTerminate, "SHIFT-ALT-T", 0x0A14);
  EXPECT_EQ(pc.machine().bells, 1u);
}

TEST_F(HotKeySetup, KeysThatCannotBeHotkeysGetNoReaction) {
  const host::Key dropped[] = {{0x00, 0x41, 0x08}, {0x54, 0, 0x02}, {0x5D, 0, 0x01}, {0x81, 0, 0x08}, {0x84, 0, 0x04}};
  for (const host::Key& k : dropped) pc.key(k.scan, k.character, k.shift);
  EXPECT_EQ(run_child(), host::ScriptedPc::kWaitingForKey);
  EXPECT_EQ(text_at(pc, 8, 19, 20), kDefaultActivate);
  expect_attribute(pc, 8, 19, 38, 0xF0);  // still ACTIVATE's turn
  EXPECT_EQ(text_at(pc, 16, 24, 32), "*** ACTIVATE HotKey Sequence ***");
  EXPECT_EQ(pc.machine().bells, 0u);

  for (const host::Key& k : dropped) pc.key(k.scan, k.character, k.shift);
  pc.keys({kZ, kEsc});
  EXPECT_EQ(run_hotkey_setup(), 1);
  expect_hotkey(kActivate, "Z", 0x002C);
  expect_hotkey(kTerminate, "SHIFT-ALT-T", 0x0A14);
}

// A name loaded from VARKE.CFG may lack the blanks of a captured one.
TEST_F(HotKeySetup, LoadedNameIsComparedAsShown) {
  struct Case {
    const char* terminate;
    bool refused;
  } cases[] = {
      {"SHIFT-ALT-T", true},
      {"SHIFT-ALT-T   ", true},
      {kDefaultTerminate, true},
      {"SHIFT-ALT-", false},
      {"SHIFT-ALT-TT", false},
      {" SHIFT-ALT-T", false},  // only trailing blanks go uncounted
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.terminate + "\"");
    host::ScriptedPc run;
    SetUp();
    hotkey_names[kTerminate] = make_name(c.terminate);
    run.key(kShiftAltT.scan, 0, kShiftAltT.shift);
    run.key(kEsc.scan, kEsc.character, kEsc.shift);
    EXPECT_EQ(run_hotkey_setup(), 1);
    EXPECT_EQ(run.machine().bells, c.refused ? 1u : 0u);
    EXPECT_EQ(std::string(hotkey_names[kActivate].text), c.refused ? kDefaultActivate : kDefaultTerminate);
    EXPECT_EQ(std::string(hotkey_names[kTerminate].text), c.terminate);  // never touched
  }
}

// The whole program on a file whose names carry no blanks.
TEST(HotKeySetupSaved, ShortLoadedNamesStillRefuseTheSameKeys) {
  host::ScriptedPc pc;
  TempDir dir;
  std::string record = default_record();
  record.replace(13, 21, std::string("SHIFT-ALT-H\0tail-of-A", 21));
  record.replace(34, 21, std::string("SHIFT-ALT-T\0tail-of-T", 21));
  write_file(dir.file("VARKE.CFG"), record);
  pc.key(0x1C, 0x0D, 0);   // Enter: from Color Setup to HotKey Setup
  pc.key(0x14, 0, 0x09);   // ACTIVATE: right Shift, Alt and T
  pc.key(0x23, 0, 0x0A);   // TERMINATE: left Shift, Alt and H
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_EQ(pc.machine().bells, 2u);
  EXPECT_EQ(read_file(dir.file("VARKE.CFG")), record);
}

TEST(HotKeySetupSaved, CaptureIsSavedWithItsLockBits) {
  host::ScriptedPc pc;
  TempDir dir;
  pc.type("y");            // create VARKE.CFG
  pc.key(0x1C, 0x0D, 0);   // Enter: to HotKey Setup
  pc.key(0x71, 0, 0x48);   // ACTIVATE: Alt+F10 with Caps Lock
  pc.type("\x1By");        // Esc on TERMINATE, then save
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  std::string saved = read_file(dir.file("VARKE.CFG"));
  ASSERT_EQ(saved.size(), 55u);
  EXPECT_EQ(saved.substr(0, 9), default_record().substr(0, 9));
  EXPECT_EQ(saved.substr(9, 4), std::string("\x71\x48\x14\x0A", 4));
  EXPECT_EQ(saved.substr(13, 21), padded("ALT-F10") + '\0');
  EXPECT_EQ(saved.substr(34, 21), padded("SHIFT-ALT-T") + '\0');
}

}  // namespace
