// The mode loop: Enter passes between Color Setup and HotKey Setup, each entry
// starts over with its first item, and what every visit changed is saved.
#include <gtest/gtest.h>

#include <string>

#include "tests/scripted/scripted.h"
#include "tests/support/bios_keys.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

const host::Key kAltF10{0x71, 0, 0x08};

class ModeLoop : public ::testing::Test {
 protected:
  host::ScriptedPc pc;
  TempDir dir;
  std::string cfg = dir.file("VARKE.CFG");
};

TEST_F(ModeLoop, EnterInHotKeySetupGoesBackToColorSetupOverItsMenu) {
  write_file(cfg, default_record());
  pc.keys({kRight, kEnter, kCtrlF1, kEnter});
  EXPECT_EQ(run_varkecfg(pc, dir), host::ScriptedPc::kWaitingForKey);
  // Color Setup's menu in place of HotKey Setup's, and its Title editor again.
  EXPECT_EQ(pc.row_text(10).substr(30, 20), "*** COLOR SETUP *** ");
  EXPECT_EQ(pc.attribute(10, 49), 0x0F);
  EXPECT_EQ(pc.row_text(12), "       \x1B-Last Attribute        \x1A-Next Attribute       ESC-End VARKECFG          ");
  EXPECT_EQ(pc.row_text(13).substr(14, 51), std::string(51, ' '));
  EXPECT_EQ(pc.row_text(14).substr(10, 63), "\x18-Last Color           \x19-Next Color     RETURN-Exit Color Setup");
  EXPECT_EQ(pc.row_text(16).substr(19, 42), "          *** TITLE ATTRIBUTE ***         ");
  EXPECT_EQ(pc.attribute(0, 0), 0xC0);   // the Title sample blinks
  EXPECT_EQ(pc.attribute(0, 56), 0x30);  // Mode Indicator, left in the first visit, does not
  // The capture stays on the hotkey row, no name blinking.
  EXPECT_EQ(pc.row_text(8).substr(19, 20), "CTRL-F1             ");
  EXPECT_EQ(pc.attribute(8, 19), 0x70);
  EXPECT_EQ(pc.attribute(8, 60), 0x70);
}

TEST_F(ModeLoop, EditsFromEveryVisitAreSaved) {
  pc.type("y");
  pc.keys({kDown,            // Color Setup: Title steps to 41h
           kEnter, kCtrlF1,  // HotKey Setup: ACTIVATE
           kEnter,           // back to Color Setup, at Title
           kRight, kDown,    // Mode Indicator steps to 31h
           kEnter, kTab,     // HotKey Setup starts at ACTIVATE again; on to TERMINATE
           kAltF10, kEsc});
  pc.type("y");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  std::string expected = default_record();
  expected[6] = 0x41;
  expected[7] = 0x31;
  expected.replace(9, 4, std::string("\x5E\x04\x71\x08", 4));
  expected.replace(13, 21, std::string("CTRL-F1             ") + '\0');
  expected.replace(34, 21, std::string("ALT-F10             ") + '\0');
  EXPECT_EQ(read_file(cfg), expected);
}

}  // namespace
