// The preview: every sample at its place in its attribute, the hotkey row in
// its fixed attributes, and nothing else on the screen.
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <string>

#include "console/bios.h"
#include "console/video.h"
#include "tests/scripted/scripted.h"
#include "tests/support/saved_settings.h"

namespace {

// Draws the preview on the emulated screen and reads it back cell by cell, character and attribute
// together. The expected places and texts are written out here, while the attributes come from
// AttributeSet, which SetUp fills before each test. Tests call draw_preview first and then, where
// selection matters, draw_sample over the result. Together they check the samples, the border
// around them, the hotkey row and the cells that must stay blank.
struct Expected {
  AttributeIndex attribute;
  int row, column;
  std::string text;
};

const Expected kSamples[] = {
    {kTitle, 0, 0, "Varnholt-Kesterly Release 1.0"},
    {kModeIndicator, 0, 56, "Mode Indicator Attribute"},
    {kCommandHighlighted, 1, 25, "Command Highlighted Attribute"},
    {kHeaderString, 2, 29, "Header String Attribute"},
    {kTextHighlighted, 4, 7, "Text Highlighted Attribute"},
    {kTextNormal, 4, 49, "Text Normal Attribute"},
    {kErrorString, 6, 29, "Error String Attribute"},
    {kCommandNormal, 24, 25, "Command Normal Attribute"},
};

class Preview : public ::testing::Test {
 protected:
  testing_support::SavedSettings saved;
  host::ScriptedPc pc;

  // Attribute k gets 11h * (k + 1) + 1, so index 0 holds 12h and index 3 holds 45h.
  void SetUp() override {
    // Distinct values, so that a sample in another's attribute shows.
    for (int k = 0; k < kAttributeCount; ++k) AttributeSet[k] = static_cast<uint8_t>(0x11 * (k + 1) + 1);
    detect_video();
    clear_screen();
  }

  // A cell holds the attribute in its high byte: 'T' in 45h is 4554h. The cast to uint8_t keeps a
  // character above 7Fh from sign-extending into the attribute.
  void expect_text(int row, int column, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(pc.cell(row, column + static_cast<int>(i)), attribute << 8 | static_cast<uint8_t>(text[i]))
          << "row " << row << " column " << column + i;
    }
  }
};

TEST_F(Preview, SamplesStandAtTheirPlacesInTheirAttributes) {
  draw_preview();
  for (const Expected& s : kSamples) expect_text(s.row, s.column, s.text, AttributeSet[s.attribute]);
  EXPECT_EQ(pc.cell(0, 79), AttributeSet[kModeIndicator] << 8 | 'e');  // ends at the last column
  // The Border sample fills rows 1 and 24 around the command samples.
  const std::string border = "Border Attribute" + std::string(64, ' ');
  for (int row : {1, 24}) {
    int covered_to = row == 1 ? 53 : 48;  // the command sample's last column
    // The border text takes columns 0 to 15 and blanks fill the rest of the 80, so the command
    // samples, from column 25 on, hide none of its letters.
    for (int column = 0; column < 80; ++column) {
      if (column >= 25 && column <= covered_to) continue;
      EXPECT_EQ(pc.cell(row, column), AttributeSet[kBorder] << 8 | static_cast<uint8_t>(border[column]))
          << row << "," << column;
    }
  }
}

TEST_F(Preview, HotkeyRowHasFixedAttributes) {
  draw_preview();
  expect_text(8, 0, "ACTIVATE HOTKEY IS ", 0x0F);
  // The comparison runs up to the NUL, trailing blanks included. A name of 20 characters covers
  // columns 19 to 38, which leaves column 39 blank before the next label.
  expect_text(8, 19, hotkey_names[kActivate].text, 0x70);
  expect_text(8, 40, "TERMINATE HOTKEY IS ", 0x0F);
  expect_text(8, 60, hotkey_names[kTerminate].text, 0x70);
}

TEST_F(Preview, EverythingElseStaysBlank) {
  draw_preview();
  for (int row : {3, 5, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
    // ASSERT ends the test at the first wrong cell, where EXPECT could report all 1440.
    for (int column = 0; column < 80; ++column) ASSERT_EQ(pc.cell(row, column), 0x0720) << row << "," << column;
  }
  EXPECT_EQ(pc.cell(8, 39), 0x0720);
  // The gaps beside the samples: the title ends at column 28 and the mode indicator starts at 56;
  // the header string covers 29 to 51.
  expect_text(0, 29, std::string(27, ' '), 0x07);
  expect_text(2, 0, std::string(29, ' '), 0x07);
  expect_text(2, 52, std::string(28, ' '), 0x07);
}

TEST_F(Preview, SelectedSampleBlinks) {
  draw_preview();
  draw_sample(kErrorString, true);
  // Selection sets bit 7, the blink bit: 45h is drawn as C5h.
  expect_text(6, 29, "Error String Attribute", AttributeSet[kErrorString] | 0x80);
  EXPECT_EQ(AttributeSet[kErrorString], 0x11 * 4 + 1);  // drawing does not change the setting

  AttributeSet[kTextNormal] = 0x9E;  // already blinking: selected looks like plain
  draw_sample(kTextNormal, true);
  expect_text(4, 49, "Text Normal Attribute", 0x9E);
}

TEST_F(Preview, SelectedBorderBlinksAroundThePlainCommandSamples) {
  draw_preview();
  // The border shares rows 1 and 24 with the command samples, so it is drawn first and they are
  // drawn again after it.
  draw_sample(kBorder, true);
  draw_sample(kCommandHighlighted, false);
  draw_sample(kCommandNormal, false);
  EXPECT_EQ(pc.attribute(1, 0), AttributeSet[kBorder] | 0x80);
  EXPECT_EQ(pc.attribute(1, 79), AttributeSet[kBorder] | 0x80);
  // Column 49 is the first border cell to the right of the command sample, which ends at 48.
  EXPECT_EQ(pc.attribute(24, 49), AttributeSet[kBorder] | 0x80);
  expect_text(1, 25, "Command Highlighted Attribute", AttributeSet[kCommandHighlighted]);
  expect_text(24, 25, "Command Normal Attribute", AttributeSet[kCommandNormal]);
}

}  // namespace
