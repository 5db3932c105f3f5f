// What an MDA monitor shows of a cell of the monochrome adapter, and a look
// for colour in what the terminal was sent: the tests' own account of the
// monochrome screen, written apart from the renderer's.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "platform/host/terminal/terminal_screen.h"
#include "tests/support/terminal_model.h"

namespace testing_support {

// The glyph, and which of bold, underline, blink and reverse it shows in.
struct MdaCell {
  std::string glyph;
  bool bold;
  bool underline;
  bool blink;
  bool reverse;
};

inline MdaCell mda_shows(uint16_t cell) {
  uint8_t character = static_cast<uint8_t>(cell);
  uint8_t attribute = static_cast<uint8_t>(cell >> 8);
  bool invisible = attribute == 0x00 || attribute == 0x08 || attribute == 0x80 || attribute == 0x88;
  bool reverse = (attribute & 0x77) == 0x70;
  bool underline = (attribute & 0x77) == 0x01;
  return {invisible ? " " : host::kCp437Utf8[character], !reverse && (attribute & 0x08) != 0, underline,
          (attribute & 0x80) != 0, reverse};
}

// The terminal shows each cell as the MDA does, with no colour: a blank
// shows only its underline and reverse.
inline void expect_shows_mda(const TerminalModel& terminal, const uint16_t cells[host::kScreenCells]) {
  for (int i = 0; i < host::kScreenCells; ++i) {
    const TerminalModel::Cell& shown = terminal.cell(i / host::kColumns, i % host::kColumns);
    MdaCell wanted = mda_shows(cells[i]);
    ASSERT_EQ(shown.glyph, wanted.glyph) << "cell " << i;
    ASSERT_EQ(shown.reverse, wanted.reverse) << "cell " << i;
    ASSERT_EQ(shown.underline, wanted.underline) << "cell " << i;
    if (wanted.glyph != " ") {
      ASSERT_EQ(shown.bold, wanted.bold) << "cell " << i;
      ASSERT_EQ(shown.blink, wanted.blink) << "cell " << i;
    }
    ASSERT_EQ(shown.foreground, 39) << "cell " << i;
    ASSERT_EQ(shown.background, 49) << "cell " << i;
  }
}

// The SGR sequences in `bytes` that select anything but what a VT100 has:
// bold, underline, blink, reverse, or none.
inline std::string sgr_beyond_renditions(const std::string& bytes) {
  std::string found;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    size_t end = bytes.find_first_not_of("0123456789;?>=<", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string parameters = bytes.substr(at + 2, end - at - 2);
    std::string number;
    for (char c : parameters + ";") {
      if (c != ';') {
        number += c;
        continue;
      }
      if (number != "" && number != "0" && number != "1" && number != "4" && number != "5" && number != "7") {
        found += parameters + " ";
        break;
      }
      number.clear();
    }
  }
  return found;
}

}  // namespace testing_support
