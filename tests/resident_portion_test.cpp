// What the resident portion does with its block on both homes: which keys are
// its hotkeys, and the screen it pops up, drawn from a block's values by the
// preview's own code.
#include "resident_portion/resident_portion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/bios.h"
#include "console/video.h"
#include "preview/preview.h"
#include "tests/scripted/scripted.h"
#include "tests/support/records.h"
#include "tests/support/saved_settings.h"
#include "tests/support/scripted_varkecfg.h"

namespace {

using testing_support::default_record;

struct MatchCase {
  const char* what;
  // The high byte holds the BIOS shift flags and the low byte the scan code: 0x0A23 is Alt (08h)
  // with left Shift (02h) and scan code 23h.
  uint16_t code, key_event;
  bool matches;
};

// Either Shift bit counts as Shift, Ctrl, Alt and the scan code have to agree, and the lock and
// Insert bits are ignored. 0xAA23 is 0x0A23 plus Insert (80h) and Num Lock (20h), so it still
// matches; 0x4823 has Caps Lock (40h) where Shift is needed, so it does not.
const MatchCase kMatches[] = {
    {"the key as captured", 0x0A23, 0x0A23, true},
    {"captured with Caps Lock, pressed without", 0x4A23, 0x0A23, true},
    {"captured without Num Lock, pressed with it and Insert on", 0x0A23, 0xAA23, true},
    {"captured with left Shift, pressed with right Shift", 0x0A23, 0x0923, true},
    {"captured with right Shift, pressed with both", 0x0923, 0x0B23, true},
    {"Shift missing", 0x0A23, 0x0823, false},
    {"Shift added", 0x0823, 0x0923, false},
    {"Ctrl added: Ctrl+Alt+X is not Alt+X", 0x082D, 0x0C2D, false},
    {"Ctrl missing", 0x0C2D, 0x082D, false},
    {"Alt missing", 0x0A23, 0x0223, false},
    {"another scan code", 0x0A23, 0x0A24, false},
    {"a lock bit does not stand in for Shift", 0x0A23, 0x4823, false},
};

TEST(HotkeyMatches, TheRuleOverShiftCtrlAltAndLocks) {
  for (const MatchCase& c : kMatches) {
    EXPECT_EQ(hotkey_matches(c.code, c.key_event), c.matches) << c.what;
  }
}

// A short name with bytes after its NUL, and a name of 21 characters with no NUL.
std::string record_with_odd_name_fields() {
  std::string record = default_record();
  const char attributes[] = "\x71\x12\x23\x34\x45\x56\x67\x02\x1B";
  record.replace(0, 9, attributes, 9);
  record.replace(13, 21, std::string("CTRL-F1\0 leftover   \0", 21));  // a short name, bytes after its NUL
  record.replace(34, 21, std::string("NO-NUL-IN-THIS-FIELD!", 21));   // 21 characters and no NUL
  return record;
}

TEST(ResidentScreen, IsThePreviewOfTheBlockOnABlankScreenWithTheCloseLine) {
  host::ScriptedPc pc;
  detect_video();
  const std::string record = record_with_odd_name_fields();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record.data());

  // Over whatever stood there before.
  for (uint8_t row = 0; row < 25; ++row) put_text(row, 0, 0x4E, "leftovers of the program's own screen");
  draw_resident_screen(appearance_of_record(bytes));
  const std::string popped_up = pc.screen_bytes();

  // The same as VARKECFG's preview of those settings on a cleared screen, and the line.
  std::string expected;
  {
    testing_support::SavedSettings saved;
    settings_from_record(bytes);
    clear_screen();
    draw_preview();
    expected = pc.screen_bytes();
  }

  const std::string line = "ESC-Close This Screen";
  for (size_t i = 0; i < line.size(); ++i) {
    const size_t at = 16 * 160 + (29 + i) * 2;
    expected[at] = line[i];
    expected[at + 1] = static_cast<char>(i < 3 ? 0x70 : 0x0F);
  }
  EXPECT_EQ(popped_up, expected);

  // And by bytes of its own, not the preview's: rows of text and attributes,
  // each on blanks in 07h.
  struct Run {
    int column;
    std::string text;
    uint8_t attribute;
  };
  auto row_of = [](const std::vector<Run>& runs) {
    std::string row;
    for (int column = 0; column < 80; ++column) row += " \x07";
    for (const Run& run : runs) {
      for (size_t i = 0; i < run.text.size(); ++i) {
        row[(run.column + i) * 2] = run.text[i];
        row[(run.column + i) * 2 + 1] = static_cast<char>(run.attribute);
      }
    }
    return row;
  };
  const std::string border = "Border Attribute" + std::string(64, ' ');
  const struct {
    int row;
    std::vector<Run> runs;
  } rows[] = {
      {0, {{0, "Varnholt-Kesterly Release 1.0", 0x67}, {56, "Mode Indicator Attribute", 0x02}}},
      {1, {{0, border, 0x71}, {25, "Command Highlighted Attribute", 0x45}}},
      {2, {{29, "Header String Attribute", 0x1B}}},
      {3, {}},
      {4, {{7, "Text Highlighted Attribute", 0x12}, {49, "Text Normal Attribute", 0x23}}},
      {6, {{29, "Error String Attribute", 0x34}}},
      {8,
       {{0, "ACTIVATE HOTKEY IS ", 0x0F},
        {19, "CTRL-F1", 0x70},
        {40, "TERMINATE HOTKEY IS ", 0x0F},
        {60, "NO-NUL-IN-THIS-FIELD", 0x70}}},
      {16, {{29, "ESC", 0x70}, {32, "-Close This Screen", 0x0F}}},
      {24, {{0, border, 0x71}, {25, "Command Normal Attribute", 0x56}}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(popped_up.substr(static_cast<size_t>(r.row) * 160, 160), row_of(r.runs)) << "row " << r.row;
  }
  // The names as the record has them: up to the NUL, or 20 characters.
  EXPECT_EQ(testing_support::text_at(pc, 8, 19, 8), "CTRL-F1 ");
  EXPECT_EQ(testing_support::text_at(pc, 8, 60, 20), "NO-NUL-IN-THIS-FIELD");
  EXPECT_EQ(pc.cell(8, 80 - 1), 0x7000 | 'D');
}

TEST(Settings, AppearanceOfARecordTakesNamesUpToTheirNulOr20Characters) {
  const std::string record = record_with_odd_name_fields();
  uint8_t bytes[ConfigRecord::kSize];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(record[i]);
  const Appearance look = appearance_of_record(bytes);
  EXPECT_EQ(std::string(look.names[kActivate].text), "CTRL-F1");
  EXPECT_EQ(std::string(look.names[kTerminate].text), "NO-NUL-IN-THIS-FIELD");
  EXPECT_EQ(record_code(bytes, kActivate), 0x0A23);
  EXPECT_EQ(record_code(bytes, kTerminate), 0x0A14);
}

}  // namespace
