// The terminal's picture of the PC screen: the character set, the colours,
// and a frame sent as the changes since the last one, blinking included.
#include "platform/host/terminal/terminal_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/mda_monitor.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"
#include "tests/support/terminal_model.h"

namespace {

using host::kColumns;
using host::kCp437Utf8;
using host::kRows;
using host::kScreenCells;
using testing_support::expect_shows_mda;
using testing_support::sgr_beyond_renditions;
using testing_support::TerminalModel;

TEST(Sgr, PcColoursMapToAnsiColours) {
  struct Case {
    uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x0F, "\x1b[0;97;40m"},  // white
      {0x08, "\x1b[0;90;40m"},  // dark grey
      {0x70, "\x1b[0;30;47m"},
      {0x1F, "\x1b[0;97;44m"},  // PC blue is ANSI blue
      {0x4E, "\x1b[0;93;41m"},  // yellow on red: PC 4 is ANSI 1, PC 6 is ANSI 3
      {0x21, "\x1b[0;34;42m"},
      {0x53, "\x1b[0;36;45m"},  // cyan on magenta
      {0x65, "\x1b[0;35;43m"},  // magenta on brown
      {0x3C, "\x1b[0;91;46m"},  // light red on cyan
      {0x8F, "\x1b[0;97;40m"},  // the blink bit is no background intensity
      {0xF0, "\x1b[0;30;47m"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::attribute_sgr(c.attribute), c.sgr) << std::hex << int(c.attribute);
}

TEST(Cp437, SpotChecks) {
  struct Case {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x00, " "},    {0x01, "☺"},  {0x07, "•"}, {0x0D, "♪"}, {0x18, "↑"}, {0x19, "↓"},
      {0x1A, "→"},    {0x1B, "←"},  {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x5C, "\\"},
      {0x7F, "⌂"},    {0x80, "Ç"},  {0x9E, "₧"}, {0xB3, "│"}, {0xC9, "╔"}, {0xDB, "█"},
      {0xE1, "ß"},    {0xE6, "µ"},  {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\xC2\xA0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(kCp437Utf8[c.code], c.utf8) << std::hex << int(c.code);
}

// Every code is one UTF-8 character, and no two codes but 00h and 20h look alike.
TEST(Cp437, EveryCodeIsOneDistinctCharacter) {
  std::set<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    std::string glyph = kCp437Utf8[code];
    ASSERT_FALSE(glyph.empty()) << code;
    unsigned char lead = static_cast<unsigned char>(glyph[0]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    EXPECT_EQ(glyph.size(), length) << code;
    for (size_t i = 1; i < glyph.size(); ++i) EXPECT_EQ(glyph[i] & 0xC0, 0x80) << code;
    if (code != 0x00) {
      EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats " << glyph;
    }
  }
}

// The terminal shows every cell as the PC would in this blink phase; a blank
// shows no foreground, so only its background counts.
void expect_shows(const TerminalModel& terminal, const uint16_t cells[kScreenCells], bool blink_shown) {
  for (int i = 0; i < kScreenCells; ++i) {
    const TerminalModel::Cell& shown = terminal.cell(i / kColumns, i % kColumns);
    uint8_t character = static_cast<uint8_t>(cells[i]);
    uint8_t attribute = static_cast<uint8_t>(cells[i] >> 8);
    bool hidden = (attribute & 0x80) && !blink_shown;
    std::string glyph = hidden ? " " : kCp437Utf8[character];
    ASSERT_EQ(shown.glyph, glyph) << "cell " << i;
    std::string sgr = host::attribute_sgr(attribute);
    std::string background = std::to_string(shown.background) + "m";
    ASSERT_EQ(sgr.substr(sgr.size() - background.size()), background) << "cell " << i;
    if (glyph != " ") {
      ASSERT_EQ(sgr.substr(0, sgr.size() - background.size()), "\x1b[0;" + std::to_string(shown.foreground) + ";")
          << "cell " << i;
    }
  }
}

class Renderer : public ::testing::Test {
 protected:
  uint16_t cells[kScreenCells];
  host::ScreenRenderer renderer;
  TerminalModel terminal;
  std::string all_output;

  void SetUp() override {
    for (uint16_t& cell : cells) cell = 0x0720;
  }
  void set(int row, int column, uint8_t character, uint8_t attribute) {
    cells[row * kColumns + column] = static_cast<uint16_t>(attribute << 8 | character);
  }
  std::string frame(bool blink_shown = true, int cursor_row = 0, int cursor_column = 0) {
    std::string out;
    renderer.render(cells, blink_shown, cursor_row, cursor_column, out);
    terminal.feed(out);
    all_output += out;
    return out;
  }
  // The terminal shows every cell as the PC would in this blink phase.
  void expect_terminal_shows_cells(bool blink_shown) { expect_shows(terminal, cells, blink_shown); }
};

TEST_F(Renderer, FirstFrameClearsOnceAndDrawsEveryCell) {
  set(0, 0, 'V', 0x1F);
  set(12, 7, 0x1B, 0x70);
  set(24, 79, 0xDB, 0x4E);
  frame();
  EXPECT_EQ(terminal.clears(), 1);
  EXPECT_EQ(terminal.written().size(), static_cast<size_t>(kScreenCells));
  expect_terminal_shows_cells(true);
  EXPECT_TRUE(terminal.cursor_visible());
}

TEST_F(Renderer, UnchangedFrameSendsNothing) {
  set(3, 4, 'x', 0x0F);
  frame(true, 2, 9);
  EXPECT_EQ(frame(true, 2, 9), "");
}

TEST_F(Renderer, OnlyChangedCellsAreSent) {
  frame();
  // Within a row, across the end of a row, and the last cell of the screen.
  set(1, 25, 'C', 0x1E);
  set(1, 26, 'o', 0x1E);
  set(4, 79, '*', 0x07);
  set(5, 0, 0x1A, 0x70);
  set(24, 79, 0xFE, 0x0C);
  set(10, 10, ' ', 0x70);  // the same character in other colours
  frame();
  std::set<int> expected = {1 * 80 + 25, 1 * 80 + 26, 4 * 80 + 79, 5 * 80 + 0, 24 * 80 + 79, 10 * 80 + 10};
  EXPECT_EQ(terminal.written(), expected);
  EXPECT_EQ(terminal.clears(), 1);
  expect_terminal_shows_cells(true);
}

TEST_F(Renderer, CursorStandsAtTheBiosCursor) {
  set(0, 0, 'A', 0x07);
  frame(true, 5, 7);
  EXPECT_EQ(terminal.cursor_row(), 5);
  EXPECT_EQ(terminal.cursor_column(), 7);
  frame(true, 6, 0);  // only the cursor moved
  EXPECT_TRUE(terminal.written().empty());
  EXPECT_EQ(terminal.cursor_row(), 6);
  EXPECT_EQ(terminal.cursor_column(), 0);
}

TEST_F(Renderer, BlinkHidesAndShowsTheForegroundOfBlinkingCellsOnly) {
  const char sample[] = "Varnholt-Kesterly Release 1.0";
  for (int i = 0; sample[i]; ++i) set(0, i, static_cast<uint8_t>(sample[i]), 0x1F | 0x80);
  set(12, 7, 0x1B, 0x70);
  set(16, 30, 'T', 0x0F);
  set(24, 79, 'z', 0xCE);
  frame(true);
  std::set<int> blinking;
  for (int i = 0; i < kScreenCells; ++i) {
    if (cells[i] & 0x8000) blinking.insert(i);
  }
  ASSERT_TRUE(host::any_blinking(cells));

  frame(false);
  EXPECT_EQ(terminal.written(), blinking);
  expect_terminal_shows_cells(false);
  EXPECT_EQ(terminal.cell(0, 0).background, 44);  // the background stays

  frame(false);
  EXPECT_TRUE(terminal.written().empty());
  frame(true);
  EXPECT_EQ(terminal.written(), blinking);
  expect_terminal_shows_cells(true);
}

TEST_F(Renderer, NoBlinkingCellsWithoutBit7) {
  set(3, 3, 'x', 0x7F);
  EXPECT_FALSE(host::any_blinking(cells));
  frame(true);
  frame(false);
  EXPECT_TRUE(terminal.written().empty());
}

TEST_F(Renderer, InvalidatedScreenIsClearedAndDrawnWhole) {
  set(8, 19, 'S', 0x70);
  frame();
  renderer.invalidate();
  frame();
  EXPECT_EQ(terminal.clears(), 2);
  EXPECT_EQ(terminal.written().size(), static_cast<size_t>(kScreenCells));
  expect_terminal_shows_cells(true);
}

TEST_F(Renderer, NeverUsesTheAlternateScreen) {
  for (int i = 0; i < 256; ++i) set(i / 80, i % 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  frame(true);
  frame(false);
  renderer.invalidate();
  frame(true, 3, 3);
  std::string out;
  renderer.finish(cells, 3, 3, out);
  all_output += out;
  for (const char* sequence : {"\x1b[?1049", "\x1b[?1047", "\x1b[?47"}) {
    EXPECT_EQ(all_output.find(sequence), std::string::npos) << sequence + 1;
  }
}

// After the last frame the prompt follows the last line written, or comes
// below the screen when text stands under the cursor.
TEST(RendererFinish, CursorGoesWhereTheShellPromptShouldFollow) {
  struct Case {
    int cursor_row;
    int cursor_column;
    int text_row;  // a row with text on it, or -1
    int prompt_row;
  } cases[] = {
      {5, 0, 2, 5},     // after "VARKECFG Run Complete" CR LF
      {3, 46, 3, 4},    // after an unanswered question
      {24, 10, 24, 25},  // on the last row: below the screen
      {0, 0, 8, 25},    // the preview still standing under the cursor
      {0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    uint16_t cells[kScreenCells];
    for (uint16_t& cell : cells) cell = 0x0720;
    if (c.text_row >= 0) cells[c.text_row * kColumns] = 0x0F41;
    host::ScreenRenderer renderer;
    std::string out;
    renderer.render(cells, true, c.cursor_row, c.cursor_column, out);
    renderer.finish(cells, c.cursor_row, c.cursor_column, out);
    TerminalModel terminal(30, 80);
    terminal.feed(out);
    EXPECT_EQ(terminal.cursor_row(), c.prompt_row) << c.cursor_row << "," << c.cursor_column;
    EXPECT_EQ(terminal.cursor_column(), 0);
    EXPECT_TRUE(terminal.cursor_visible());
    EXPECT_EQ(out.substr(out.rfind("\x1b[0m")).find("\x1b[0;"), std::string::npos);  // default colours at the end
  }
}

TEST(LeaveScreen, EndsACutSequenceResetsColoursAndLeavesTheScreenStanding) {
  TerminalModel terminal(30, 80);
  terminal.feed("\x1b[?25l\x1b[0;97;44mX\x1b[3;3H\x1b[12;");  // a frame cut short by a signal
  terminal.feed(host::kLeaveScreen);
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor_row(), 25);
  EXPECT_EQ(terminal.cursor_column(), 0);
  EXPECT_EQ(terminal.cell(0, 0).glyph, "X");
  EXPECT_EQ(terminal.clears(), 0);
  terminal.feed("$");  // what the shell writes next comes in its own colours
  EXPECT_EQ(terminal.cell(25, 0).foreground, 39);
  EXPECT_EQ(terminal.cell(25, 0).background, 49);
}



using host::ScreenRenderer;
using host::TerminalTraits;

struct Frame {
  uint16_t cells[kScreenCells];
  int cursor_row;
  int cursor_column;
};

// The screens of one run that passes through every screen of the program:
// the create offer, the preview with Color Setup stepping every attribute,
// HotKey Setup capturing and refusing, both mode switches, the save question
// and the end. One screen per key the program waited for.
std::vector<Frame> program_screens() {
  std::vector<host::Key> script = {{0x15, 'y', 0}};
  for (int step = 0; step < 9; ++step) {
    script.push_back({0x50, 0, 0});  // Down
    script.push_back({0x48, 0, 0});  // Up
    script.push_back({0x48, 0, 0});
    script.push_back({0x4D, 0, 0});  // Right
  }
  script.push_back({0x4B, 0, 0});     // Left
  script.push_back({0x1C, '\r', 0});  // to HotKey Setup
  script.push_back({0x2D, 0, host::kAlt});  // ALT-X
  script.push_back({0x2D, 0, host::kAlt});  // the same name: refused
  script.push_back({0x0F, '\t', 0});
  script.push_back({0x1C, '\r', 0});  // back to Color Setup
  script.push_back({0x1C, '\r', 0});
  script.push_back({0x01, 0x1B, 0});  // Esc: the save question
  script.push_back({0x15, 'y', 0});
  std::vector<Frame> frames;
  testing_support::TempDir dir;
  for (size_t typed = 0; typed <= script.size(); ++typed) {
    host::ScriptedPc pc;
    pc.keys(std::vector<host::Key>(script.begin(), script.begin() + static_cast<long>(typed)));
    int status = testing_support::run_varkecfg(pc, dir);
    if (typed < script.size()) {
      EXPECT_EQ(status, host::ScriptedPc::kWaitingForKey) << typed;
      EXPECT_EQ(pc.keys_left(), 0u) << typed;
    }
    Frame frame;
    for (int i = 0; i < kScreenCells; ++i) frame.cells[i] = pc.cell(i / kColumns, i % kColumns);
    frame.cursor_row = pc.machine().cursor_row[0];
    frame.cursor_column = pc.machine().cursor_column[0];
    frames.push_back(frame);
    unlink(dir.file("VARKE.CFG").c_str());  // every run begins at the create offer
  }
  return frames;
}

// Runs of cells from the palette at random places: every tenth round the
// whole screen over, else a few; the cursor somewhere.
template <size_t kColours>
void change_at_random(Frame& frame, std::mt19937& random, const uint16_t (&palette)[kColours], int round) {
  int changes = round % 10 == 0 ? 2000 : static_cast<int>(random() % 60);
  for (int k = 0; k < changes; ++k) {
    int at = static_cast<int>(random() % kScreenCells);
    int length = static_cast<int>(random() % 12) + 1;
    uint16_t cell = palette[random() % kColours];
    for (int i = at; i < at + length && i < kScreenCells; ++i) frame.cells[i] = cell;
  }
  frame.cursor_row = static_cast<int>(random() % kRows);
  frame.cursor_column = round % 3 == 0 ? 0 : static_cast<int>(random() % kColumns);
}

void render_and_check(ScreenRenderer& renderer, TerminalModel& terminal, const Frame& frame, bool blink_shown) {
  std::string out;
  renderer.render(frame.cells, blink_shown, frame.cursor_row, frame.cursor_column, out);
  terminal.feed(out);
  expect_shows(terminal, frame.cells, blink_shown);
  EXPECT_EQ(terminal.cursor_row(), frame.cursor_row);
  EXPECT_EQ(terminal.cursor_column(), frame.cursor_column);
  EXPECT_TRUE(terminal.cursor_visible());
}

TEST(RendererReplay, EveryFrameOfARunShowsThePcScreenExactly) {
  std::vector<Frame> frames = program_screens();
  ASSERT_GT(frames.size(), 40u);
  for (bool bce : {true, false}) {
    SCOPED_TRACE(bce ? "erase in the current background" : "erase in the terminal's background");
    TerminalTraits traits;
    traits.erase_uses_background = bce;
    ScreenRenderer renderer(traits);
    TerminalModel terminal;
    terminal.feed("\x1b[1;33;45mleft over by the shell\r\n$ ");
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      // Each screen in both blink phases, as the blink timer draws it.
      render_and_check(renderer, terminal, frames[i], i % 2 == 0);
      render_and_check(renderer, terminal, frames[i], i % 2 != 0);
      if (i == frames.size() / 3) {
        // The window was resized: the terminal rewrapped or cleared what it showed.
        terminal.feed("\x1b[0m\x1b[2J\x1b[Hgarbage \x1b[44m\x1b[3;7Hmore");
        renderer.invalidate();
        render_and_check(renderer, terminal, frames[i], true);
      }
      if (i == frames.size() / 2) {
        // Stopped and continued: the shell wrote below the screen meanwhile.
        terminal.feed(host::kLeaveScreen);
        terminal.feed("[1]+  Stopped   varkecfg\r\n$ fg\r\nvarkecfg\r\n");
        renderer.invalidate();
        render_and_check(renderer, terminal, frames[i], false);
      }
    }
  }
}

// Random screens, near one another and far apart, in random blink phases.
TEST(RendererReplay, RandomChangesShowExactly) {
  std::mt19937 random(20261222);
  uint16_t palette[] = {0x0720, 0x0700, 0x1F41, 0x9F42, 0x70DB, 0x4E18, 0xF01B, 0x0FC4, 0x0720, 0x1720, 0x0F20,
                        0x8720, 0x07FF, 0x3A82, 0x0E03};
  for (bool bce : {true, false}) {
    TerminalTraits traits;
    traits.erase_uses_background = bce;
    ScreenRenderer renderer(traits);
    TerminalModel terminal;
    Frame frame;
    for (uint16_t& cell : frame.cells) cell = 0x0720;
    for (int round = 0; round < 400; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      change_at_random(frame, random, palette, round);
      render_and_check(renderer, terminal, frame, random() % 2 == 0);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Without the moves a VT100 lacks, none of them is sent, and every screen
// still shows exactly, by CUP.
TEST(RendererReplay, WithoutTheMovesOfLaterTerminalsEveryScreenShowsExactly) {
  std::vector<Frame> frames = program_screens();
  std::mt19937 random(20261223);
  uint16_t palette[] = {0x0720, 0x0700, 0x1F41, 0x9F42, 0x70DB, 0x4E18, 0x0FC4, 0x1720, 0x8720, 0x3A82};
  for (bool bce : {true, false}) {
    SCOPED_TRACE(bce ? "erase in the current background" : "erase in the terminal's background");
    TerminalTraits traits;
    traits.erase_uses_background = bce;
    traits.column_address = false;
    traits.row_address = false;
    traits.erase_characters = false;
    traits.hide_cursor = false;
    ScreenRenderer renderer(traits);
    TerminalModel terminal;
    std::string sent;
    auto render = [&](const Frame& frame, bool blink_shown) {
      std::string out;
      renderer.render(frame.cells, blink_shown, frame.cursor_row, frame.cursor_column, out);
      sent += out;
      terminal.feed(out);
      expect_shows(terminal, frame.cells, blink_shown);
      EXPECT_EQ(terminal.cursor_row(), frame.cursor_row);
      EXPECT_EQ(terminal.cursor_column(), frame.cursor_column);
    };
    for (size_t i = 0; i < frames.size(); ++i) render(frames[i], i % 2 == 0);
    Frame frame = frames.back();
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
      change_at_random(frame, random, palette, round);
      render(frame, random() % 2 == 0);
    }
    std::string last;
    renderer.finish(frame.cells, frame.cursor_row, frame.cursor_column, last);
    sent += last;
    EXPECT_EQ(testing_support::sequences_beyond_a_vt100(sent), "");
  }
}

class Economy : public ::testing::Test {
 protected:
  Frame frame;
  ScreenRenderer renderer;
  TerminalModel terminal;

  void SetUp() override {
    for (uint16_t& cell : frame.cells) cell = 0x0720;
    frame.cursor_row = 0;
    frame.cursor_column = 0;
  }
  void text(int row, int column, const char* text, uint8_t attribute) {
    for (int i = 0; text[i]; ++i) {
      frame.cells[row * kColumns + column + i] = static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i]));
    }
  }
  std::string render(bool blink_shown = true) {
    std::string out;
    renderer.render(frame.cells, blink_shown, frame.cursor_row, frame.cursor_column, out);
    terminal.feed(out);
    expect_shows(terminal, frame.cells, blink_shown);
    return out;
  }
};

// The shortest forms: what changes, with the cursor back at the BIOS cursor.
TEST_F(Economy, SmallChangesTakeTheShortestSequences) {
  text(0, 0, "Varnholt-Kesterly Release 1.0", 0x9F);
  text(2, 29, "Header String Attribute", 0x0E);
  render();
  // Blinking off: the title erased where it stands, the cursor not moved.
  EXPECT_EQ(render(false), "\x1b[44m\x1b[29X");
  // And on: written again, then a carriage return.
  EXPECT_EQ(render(true), "\x1b[97mVarnholt-Kesterly Release 1.0\r");
  // One colour changed: only it is selected.
  text(2, 29, "Header String Attribute", 0x0C);
  EXPECT_EQ(render(), "\x1b[3;30H\x1b[91;40mHeader String Attribute\x1b[H");
  // Two changes one cell apart: the cell between is written again.
  text(2, 29, "h", 0x0C);
  text(2, 31, "A", 0x0C);
  EXPECT_EQ(render(), "\x1b[3;30HheA\x1b[H");
  // A change the blink phase hides is not sent, and only the cursor moves.
  text(0, 3, "N", 0x9F);
  EXPECT_EQ(render(false), "\x1b[44m\x1b[29X");
  EXPECT_EQ(render(false), "");
  text(0, 4, "H", 0x9F);
  EXPECT_EQ(render(false), "");
  frame.cursor_column = 5;
  EXPECT_EQ(render(false), "\x1b[6G");
}

TEST_F(Economy, BlanksAreErasedWhereThatIsShorter) {
  text(5, 0, "Border Attribute                                                                ", 0x1F);
  text(6, 10, "some text", 0x07);
  render();
  // A screen turned blank at once: one erase of the whole screen.
  for (uint16_t& cell : frame.cells) cell = 0x0720;
  EXPECT_EQ(render(), "\x1b[2J");  // the background selected is black already
  // A row that ends in blanks of its own colour.
  text(7, 70, "0123456789", 0x70);
  render();
  text(7, 72, "        ", 0x70);
  std::string out = render();
  EXPECT_NE(out.find("\x1b[K"), std::string::npos) << out;
}

// After a glyph that a terminal may draw two cells wide, the next cell is
// reached by an absolute motion; after an ASCII one it is simply written.
TEST_F(Economy, AfterAGlyphThatMayBeWideTheColumnIsSetAgain) {
  ASSERT_TRUE(host::may_be_wide(0x18));   // ↑ is East Asian ambiguous
  ASSERT_TRUE(host::may_be_wide(0xC4));   // ─
  ASSERT_FALSE(host::may_be_wide('A'));
  ASSERT_FALSE(host::may_be_wide(0x80));  // Ç is narrow
  render();
  text(14, 10, "\x18-Last Color", 0x07);
  std::string out = render();
  EXPECT_NE(out.find("↑\x1b[12G-Last Color"), std::string::npos) << out;
  text(14, 10, "\x80-Last Color", 0x07);
  out = render();
  EXPECT_EQ(out, "\x1b[15;11HÇ\x1b[H");
  // A terminal that drew the arrow two cells wide still gets the rest right.
  TerminalModel wide;
  std::string bytes;
  ScreenRenderer fresh;
  text(14, 10, "\x18-Last Color", 0x07);
  fresh.render(frame.cells, true, 0, 0, bytes);
  size_t arrow = bytes.find("↑") + std::string("↑").size();
  wide.feed(bytes.substr(0, arrow) + " " + bytes.substr(arrow));  // the terminal's cursor went one further
  std::string rest;
  for (int column = 11; column < 22; ++column) rest += wide.cell(14, column).glyph;
  EXPECT_EQ(rest, "-Last Color");
}

TEST(Monochrome, EachAttributeShowsAsOnAnMda) {
  const struct {
    uint16_t cell;
    const char* what;  // for the reader
  } cases[] = {
      {0x0741, "normal"},           {0x0F41, "bright"},           {0x0141, "underline"},
      {0x0941, "bright underline"}, {0x8141, "blinking underline"}, {0x7041, "reverse"},
      {0xF041, "blinking reverse"}, {0x7841, "reverse, bright not shown"}, {0x0041, "invisible"},
      {0x0841, "invisible"},        {0x8041, "invisible"},        {0x8841, "invisible"},
      {0x8741, "blinking"},         {0x8F41, "bright blinking"},  {0x1F41, "bright, blue ignored"},
      {0x4041, "normal, red ignored"}, {0x1141, "normal: underline needs background 0"},
      {0x0120, "underlined blank"}, {0x0100, "underlined NUL"},   {0x7020, "reverse blank"},
      {0x7000, "reverse NUL"},      {0x0720, "blank"},            {0x0F20, "bright blank"},
  };
  for (bool bce : {true, false}) {
    host::TerminalTraits traits;
    traits.erase_uses_background = bce;
    traits.monochrome = true;
    host::ScreenRenderer renderer(traits);
    uint16_t cells[kScreenCells];
    for (uint16_t& cell : cells) cell = 0x0720;
    // Each case twice, between two others, in row 2 and again in row 9.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
      for (int row : {2, 9}) {
        int at = row * kColumns + static_cast<int>(i) * 3;
        cells[at] = cells[at + 1] = cases[i].cell;
        cells[at + 2] = cases[(i + 7) % (sizeof cases / sizeof cases[0])].cell;
      }
    }
    TerminalModel terminal;
    terminal.feed("\x1b[1;4;33;45mleft over by the shell");
    std::string out;
    renderer.render(cells, true, 0, 0, out);
    terminal.feed(out);
    EXPECT_EQ(sgr_beyond_renditions(out), "");
    expect_shows_mda(terminal, cells);
    // Unchanged but for the blink phase: the terminal blinks, nothing is sent.
    std::string again;
    renderer.render(cells, false, 0, 0, again);
    EXPECT_EQ(again, "");
  }
}

// Every screen of a run and random changes, on the monochrome adapter.
TEST(Monochrome, EveryFrameShowsTheMdaScreenWithoutColour) {
  std::vector<Frame> frames = program_screens();
  std::mt19937 random(20261222);
  const uint16_t palette[] = {0x0720, 0x0700, 0x0141, 0x0120, 0x8142, 0x0920, 0x70DB, 0x7020, 0xF01B, 0x7841,
                              0x0041, 0x8843, 0x0F20, 0x8F44, 0x1F41, 0x0745, 0x87C4, 0x0100};
  Frame frame = frames.back();
  for (int round = 0; round < 300; ++round) {
    change_at_random(frame, random, palette, round);
    frames.push_back(frame);
  }
  host::TerminalTraits traits;
  traits.monochrome = true;
  ScreenRenderer renderer(traits);
  TerminalModel terminal;
  std::string all;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    std::string out;
    renderer.render(frames[i].cells, i % 2 == 0, frames[i].cursor_row, frames[i].cursor_column, out);
    terminal.feed(out);
    all += out;
    expect_shows_mda(terminal, frames[i].cells);
    EXPECT_EQ(terminal.cursor_row(), frames[i].cursor_row);
    EXPECT_EQ(terminal.cursor_column(), frames[i].cursor_column);
    if (::testing::Test::HasFatalFailure()) return;
    if (i == frames.size() / 2) {
      terminal.feed("\x1b[0m\x1b[2J\x1b[Hgarbage \x1b[7;4m\x1b[3;7Hmore");
      renderer.invalidate();
    }
  }
  EXPECT_EQ(sgr_beyond_renditions(all), "");
}

}  // namespace
