/*
 * Runs the program's main on a scripted PC inside a scratch directory and compares the resulting
 * text and screen with what a test expects. The expect functions report through gtest, naming the
 * row at fault, and read the screen cell by cell.
 */
#include "tests/support/scripted_varkecfg.h"

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "platform/host/terminal/terminal_screen.h"

namespace testing_support {

int run_varkecfg(host::ScriptedPc& pc, const TempDir& dir) { return pc.run(dir.path().c_str(), varkecfg_main); }

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string text_at(const host::ScriptedPc& pc, int row, int column, size_t length) {
  return pc.row_text(row).substr(column, length);
}

void expect_attribute(const host::ScriptedPc& pc, int row, int first, int last, uint8_t attribute) {
  for (int column = first; column <= last; ++column) {
    EXPECT_EQ(pc.attribute(row, column), attribute) << row << "," << column;
  }
}

void expect_rows(const host::ScriptedPc& pc, int top, const std::vector<std::string>& picture,
                 const std::map<char, uint8_t>& legend) {
  // A failed ASSERT returns from this function only, so the calling test goes on.
  ASSERT_EQ(picture.size() % 2, 0u) << "a line of attributes under each row";
  for (size_t line = 0; line < picture.size(); line += 2) {
    const int row = top + static_cast<int>(line / 2);
    const std::string& attributes = picture[line + 1];
    ASSERT_EQ(attributes.size(), static_cast<size_t>(host::kColumns)) << "row " << row;
    std::string shown, shown_attributes;
    for (int column = 0; column < host::kColumns; ++column) {
      shown += host::kCp437Utf8[pc.character(row, column)];
      char letter = '?';  // an attribute the legend does not name
      // The screen's attributes are turned back into letters so that a mismatch prints as two
      // comparable strings. If two letters share an attribute, the later one in map order wins.
      for (const auto& entry : legend) {
        if (entry.second == pc.attribute(row, column)) letter = entry.first;
      }
      shown_attributes += letter;
    }
    EXPECT_EQ(shown, picture[line]) << "row " << row;
    EXPECT_EQ(shown_attributes, attributes) << "row " << row;
  }
}

}  // namespace testing_support
