// VARKECFG on the scripted PC, and what the tests read back from it: the
// messages as it writes them, and the screen's rows.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "tests/scripted/scripted.h"
#include "tests/support/scratch_files.h"

namespace testing_support {

// Runs VARKECFG on the scripted PC in the directory.
int run_varkecfg(host::ScriptedPc& pc, const TempDir& dir);

// Text as the program writes it, every newline as CR LF.
std::string crlf(const std::string& text);

// `length` characters of a row from `column` on.
std::string text_at(const host::ScriptedPc& pc, int row, int column, size_t length);

// Every cell of a row from `first` to `last` has `attribute`.
void expect_attribute(const host::ScriptedPc& pc, int row, int first, int last, uint8_t attribute);

// The letters of a picture's attribute lines.
const std::map<char, uint8_t> kMenuLegend = {
    {'.', 0x07},  // a cleared screen
    {'w', 0x0F},  // bright white on black
    {'r', 0x70},  // black on light grey
    {'R', 0xF0},  // black on light grey, blinking
};

// The rows from `top` down as `picture` draws them: each row's 80 characters
// as the screen shows them (UTF-8), then a line of a letter of `legend` for
// the attribute of each of its cells.
void expect_rows(const host::ScriptedPc& pc, int top, const std::vector<std::string>& picture,
                 const std::map<char, uint8_t>& legend = kMenuLegend);

}  // namespace testing_support
