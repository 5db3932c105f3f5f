// varke-resident on a pseudo-terminal, as a user runs it beside VARKECFG:
// its status line, the resident screen that ACTIVATE pops up, a save from a
// VARKECFG run showing on it, Esc, TERMINATE and Ctrl+C, and the terminal
// given back as it was however it ends.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/host/emulated_pc/resident_memory.h"
#include "platform/host/terminal/terminal_keys.h"
#include "settings/settings.h"
#include "tests/support/environment.h"
#include "tests/support/mda_monitor.h"
#include "tests/support/pty_program.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

namespace {

using testing_support::default_record;
using testing_support::exited_with;
using testing_support::read_file;
using testing_support::resident_object_exists;
using testing_support::ScopedVariable;
using testing_support::TempDir;
using testing_support::write_file;

constexpr int kColumns = 120;        // room for the status line with the tests' long object name
constexpr int kRows = 25;

std::string object_name() { return host::resident_object_name().text; }

std::string status_line(const char* activate, const char* terminate, bool ctrl_c_ends = true) {
  return object_name() + ": ACTIVATE " + activate + ", TERMINATE " + terminate + (ctrl_c_ends ? " or Ctrl+C" : "");
}

const char kClose[] = "ESC-Close This Screen";
const char kShiftAltH[] = "\x1bH", kShiftAltT[] = "\x1bT",
           kAlt1[] =
               "\x1b"
               "1";

// The stand-in in `dir` as the foreground job of a pseudo-terminal.
class ResidentRun : public testing_support::PtyProgram {
 public:
  explicit ResidentRun(const TempDir& dir, int columns = kColumns, int rows = kRows)
      : PtyProgram(VARKE_RESIDENT_TOOL, dir.path(), columns, rows) {}

  void send(const std::string& bytes) { ASSERT_TRUE(PtyProgram::send(bytes)); }
  // Waits until it runs with the default hotkeys, then, when `up`, until it
  // has popped up its screen.
  bool ready(bool up) {
    if (!wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) return false;
    if (!up) return true;
    send(kShiftAltH);
    return wait_shows(kClose);
  }
  bool raw() const { return !(settings().c_lflag & (ICANON | ECHO | ISIG)); }
  // The keyboard modes of the run set, and given back after.
  bool key_modes_restored() const {
    const size_t entered = output.rfind(host::kLegacyKeyModes.enter);
    const size_t left = output.rfind(host::kLegacyKeyModes.leave);
    return entered != std::string::npos && left != std::string::npos && left > entered;
  }
  // Fills the terminal's buffer from outside until it takes no more, as a
  // terminal that stops reading leaves it: from then on nothing the stand-in
  // writes goes anywhere. The kernel moves what it holds on to the other
  // side's own buffer a little later, so it is filled again until a while
  // after the last fill it still takes nothing.
  // The bytes of filler put in, which the terminal shows when it reads
  // again; 0 when the buffer could not be filled.
  size_t hold_output() {
    int fd = open(ptsname(master_), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 0;
    const std::string fill(4096, 'x');
    bool full = false;
    size_t held = 0;
    for (int round = 0; round < 100 && !full; ++round) {
      size_t taken = 0;
      ssize_t written = 0;
      // In large pieces, then in bytes up to the last one it has room for.
      for (size_t piece : {fill.size(), size_t{1}}) {
        while ((written = write(fd, fill.data(), piece)) > 0) taken += static_cast<size_t>(written);
        if (errno != EAGAIN) break;
      }
      full = round > 0 && taken == 0;
      held += taken;
      poll(nullptr, 0, 20);
    }
    close(fd);
    return full ? held : 0;
  }
  // The rows as the terminal shows them, in their first `columns` columns.
  std::string main_screen(int columns = kColumns) const {
    std::string text;
    for (int row = 0; row < kRows; ++row) text += screen.row_text(row).substr(0, columns) + "\n";
    return text;
  }
};

// VARKECFG on the scripted PC with the stand-in's memory mapped in: Title one
// colour on, ACTIVATE captured as Alt+1, saved.
std::string save_from_varkecfg() {
  TempDir dir;
  write_file(dir.file("VARKE.CFG"), default_record());
  host::ScriptedPc pc;
  pc.attach_resident();
  pc.keys({{0x50, 0, 0}, {0x1C, 0x0D, 0}, {0x78, 0, 0x08}, {0x01, 0x1B, 0}, {0x15, 'y', 0}});
  pc.stdout_redirected(dir.file("OUT.TXT").c_str());
  EXPECT_EQ(testing_support::run_varkecfg(pc, dir), 0);
  EXPECT_TRUE(pc.resident_attached());
  return read_file(dir.file("OUT.TXT"));
}

TEST(ResidentTerminal, PopsUpShowsASaveClosesAndLeavesOnTerminate) {
  TempDir dir;
  ResidentRun run(dir);
  ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << run.output;
  EXPECT_TRUE(run.raw());
  EXPECT_TRUE(resident_object_exists());
  run.settle(100);
  const std::string before = run.main_screen();
  const int cursor_row = run.screen.cursor_row(), cursor_column = run.screen.cursor_column();

  run.send(kShiftAltH);
  ASSERT_TRUE(run.wait_shows(kClose)) << run.output;
  EXPECT_TRUE(run.screen.alternate());
  EXPECT_EQ(run.screen.row_text(0).substr(0, 30), "Varnholt-Kesterly Release 1.0 ");
  EXPECT_EQ(run.screen.cell(0, 0).foreground, 30);  // the default Title, 40h: black on red
  EXPECT_EQ(run.screen.cell(0, 0).background, 41);
  EXPECT_EQ(run.screen.row_text(8).substr(0, 30), "ACTIVATE HOTKEY IS SHIFT-ALT-H");
  EXPECT_EQ(run.screen.cell(16, 29).background, 47);  // ESC in 70h

  // A save elsewhere shows on the screen that is up.
  const std::string saved = save_from_varkecfg();
  EXPECT_NE(saved.find("Updated"), std::string::npos) << saved;
  ASSERT_TRUE(run.wait_shows("ACTIVATE HOTKEY IS ALT-1")) << run.output;
  // The Title one colour on from 40h: 41h, blue on red.
  EXPECT_EQ(run.screen.cell(0, 0).foreground, 34) << "the Title in its new colour";
  EXPECT_EQ(run.screen.cell(0, 0).background, 41) << "the Title in its new colour";
  EXPECT_TRUE(run.screen.shows(kClose));

  // Hotkeys do nothing while it is up; Esc gives the terminal's screen back.
  run.send(kShiftAltT);
  run.send(kAlt1);
  run.settle(300);
  EXPECT_TRUE(run.screen.alternate());
  EXPECT_TRUE(run.screen.shows(kClose));
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); })) << run.output;
  ASSERT_TRUE(run.wait_shows(status_line("ALT-1", "SHIFT-ALT-T"))) << run.output;
  EXPECT_EQ(run.screen.cursor_row(), cursor_row);
  std::string after = run.main_screen();
  std::string expected = before;
  const std::string old_line = status_line("SHIFT-ALT-H", "SHIFT-ALT-T");
  const std::string new_line = status_line("ALT-1", "SHIFT-ALT-T");
  expected.replace(expected.find(old_line), old_line.size(),
                   new_line + std::string(old_line.size() - new_line.size(), ' '));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(cursor_column, static_cast<int>(old_line.size()));

  // The old ACTIVATE is a key like any other now; the new one pops up.
  run.send(kShiftAltH);
  run.settle(200);
  EXPECT_FALSE(run.screen.alternate());
  run.send(kAlt1);
  ASSERT_TRUE(run.wait_shows(kClose));
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); }));

  run.send(kShiftAltT);
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
  EXPECT_TRUE(run.screen.shows("varke-resident: removed"));
  EXPECT_TRUE(run.restored());
  EXPECT_TRUE(run.key_modes_restored());
  EXPECT_TRUE(run.screen.cursor_visible());
  EXPECT_FALSE(resident_object_exists());
}

// A save with the resident screen down shows on the status line by itself,
// with no key pressed, in place of the line before.
TEST(ResidentTerminal, ASaveWithTheScreenDownShowsOnTheStatusLine) {
  TempDir dir;
  ResidentRun run(dir);
  ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << run.output;
  run.settle(100);
  const int row = run.screen.cursor_row();
  const std::string saved = save_from_varkecfg();
  EXPECT_NE(saved.find("Updated"), std::string::npos) << saved;
  ASSERT_TRUE(run.wait_shows(status_line("ALT-1", "SHIFT-ALT-T"))) << run.output;
  EXPECT_EQ(run.screen.row_text(row).rfind(status_line("ALT-1", "SHIFT-ALT-T") + "    ", 0), 0u);
  EXPECT_FALSE(run.screen.alternate());
  run.send("\x03");
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
}

// The ways out with the resident screen up: the terminal's own screen and
// settings come back each time.
TEST(ResidentTerminal, EveryWayOutWithTheScreenUpGivesTheTerminalBack) {
  struct WayOut {
    const char* what;
    std::function<void(ResidentRun&)> end;
    bool object_removed;
  };
  const WayOut ways[] = {
      {"SIGINT", [](ResidentRun& run) { kill(run.pid(), SIGINT); }, true},
      {"SIGTERM", [](ResidentRun& run) { kill(run.pid(), SIGTERM); }, true},
      {"SIGHUP", [](ResidentRun& run) { kill(run.pid(), SIGHUP); }, true},
      {"a crash", [](ResidentRun& run) { kill(run.pid(), SIGSEGV); }, false},
  };
  for (const WayOut& way : ways) {
    TempDir dir;
    ResidentRun run(dir);
    ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << way.what << run.output;
    run.settle(100);
    const std::string before = run.main_screen();
    run.send(kShiftAltH);
    ASSERT_TRUE(run.wait_shows(kClose)) << way.what;
    way.end(run);
    const int status = run.finish();
    if (way.object_removed) {
      EXPECT_TRUE(exited_with(status, 0)) << way.what << run.output;
      EXPECT_FALSE(resident_object_exists()) << way.what;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status)) << way.what;
      shm_unlink(object_name().c_str());
    }
    EXPECT_FALSE(run.screen.alternate()) << way.what;
    EXPECT_TRUE(run.restored()) << way.what;
    EXPECT_TRUE(run.key_modes_restored()) << way.what;
    EXPECT_TRUE(run.screen.cursor_visible()) << way.what;
    EXPECT_EQ(run.main_screen().substr(0, before.find(object_name() + ": ACTIVATE")),
              before.substr(0, before.find(object_name() + ": ACTIVATE")))
        << way.what;
    EXPECT_TRUE(run.screen.shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << way.what;
  }
}

// A terminal that reads nothing (a stalled connection, a window that holds
// its output), its buffer full and a frame waiting to go: every way out,
// with the resident screen down and up, still ends the stand-in within a
// second, its object removed and the terminal's modes given back. Keys are
// read meanwhile, so Esc closes the screen that is up.
TEST(ResidentTerminal, EveryWayOutEndsItWhileTheTerminalReadsNothing) {
  struct WayOut {
    const char* what;
    const char* key;  // or
    int signal_number;
  };
  const WayOut ways[] = {
      {"TERMINATE", kShiftAltT, 0}, {"Ctrl+C", "\x03", 0}, {"SIGTERM", nullptr, SIGTERM},
      {"SIGHUP", nullptr, SIGHUP},   {"SIGINT", nullptr, SIGINT},
  };
  for (bool up : {false, true}) {
    for (const WayOut& way : ways) {
      SCOPED_TRACE(std::string(way.what) + (up ? ", the screen up" : ", the screen down"));
      TempDir dir;
      ResidentRun run(dir);
      ASSERT_TRUE(run.ready(up)) << run.output;
      run.settle(50);
      ASSERT_TRUE(run.hold_output());
      run.resize(kColumns - 10, kRows);  // the screen or the status line drawn again, to wait behind the rest
      poll(nullptr, 0, 50);
      if (way.key) {
        if (up) {
          run.send("\x1b");  // only Esc closes it, a key of its own once nothing follows it
          poll(nullptr, 0, 150);
        }
        run.send(way.key);
      } else {
        kill(run.pid(), way.signal_number);
      }
      const int status = run.finish_unread(1000);  // far more than it needs, far less than never
      if (status < 0) {
        ADD_FAILURE() << "still running with nothing read";
        continue;
      }
      EXPECT_TRUE(exited_with(status, 0)) << status;
      EXPECT_FALSE(resident_object_exists());
      EXPECT_TRUE(run.restored());
    }
  }
}

// What waited while the terminal read nothing goes once it reads again: the
// frame that waited is drawn whole, and a key taken meanwhile has shown.
TEST(ResidentTerminal, WhatWaitedIsDrawnOnceTheTerminalReadsAgain) {
  TempDir dir;
  ResidentRun run(dir);
  ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << run.output;
  run.send(kShiftAltH);
  ASSERT_TRUE(run.wait_shows(kClose));
  // The resident screen's 80 columns, which the filler covers once read.
  const auto resident_screen = [&] { return run.main_screen(80); };
  const std::string popped_up = resident_screen();
  const size_t read_before = run.output.size();
  const size_t held = run.hold_output();
  ASSERT_GT(held, 0u);
  run.resize(kColumns - 10, kRows);
  poll(nullptr, 0, 100);
  run.resize(kColumns, kRows);  // drawn whole, after the rest
  ASSERT_TRUE(run.wait_for([&] { return run.output.size() >= read_before + held && resident_screen() == popped_up; }))
      << "the screen that waited, drawn over the filler:\n"
      << resident_screen();
  EXPECT_TRUE(run.screen.alternate());

  ASSERT_TRUE(run.hold_output());
  run.resize(kColumns - 10, kRows);
  poll(nullptr, 0, 100);
  run.send("\x1b");  // closed while nothing is read
  poll(nullptr, 0, 150);
  ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); })) << run.output;
  ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T").substr(0, kColumns - 11)));
  run.send("\x03");
  ASSERT_TRUE(run.wait_shows("varke-resident: removed")) << run.output;
  EXPECT_TRUE(exited_with(run.finish(), 0));
  EXPECT_TRUE(run.restored());
}

// The object cut down by another program of the user's while the stand-in
// waits or has its screen up: no SIGBUS; it says the object was taken from
// it, gives the terminal back and exits with status 3, the object left as
// it is, which is no longer its own to judge.
TEST(ResidentTerminal, AnObjectCutDownIsTakenFromIt) {
  for (bool up : {false, true}) {
    for (off_t size : {0, 4096, 4095}) {
      SCOPED_TRACE(std::to_string(size) + (up ? " bytes, the screen up" : " bytes, the screen down"));
      TempDir dir;
      ResidentRun run(dir);
      ASSERT_TRUE(run.ready(up)) << run.output;
      int fd = shm_open(object_name().c_str(), O_RDWR, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, size), 0);
      const int status = run.finish();
      EXPECT_TRUE(exited_with(status, 3)) << status << run.output;
      EXPECT_TRUE(run.screen.shows("varke-resident: " + object_name() + " was taken from it")) << run.output;
      EXPECT_FALSE(run.screen.alternate());
      EXPECT_TRUE(run.restored());
      EXPECT_TRUE(run.key_modes_restored());
      struct stat now;
      EXPECT_TRUE(resident_object_exists());
      EXPECT_EQ(fstat(fd, &now), 0);
      EXPECT_EQ(now.st_size, size) << "left as it is";
      close(fd);
      shm_unlink(object_name().c_str());
    }
  }
}

// Run as another tool would, with its output on a pipe.
std::string run_tool(const char* option) {
  std::string command = std::string(VARKE_RESIDENT_TOOL) + " " + option + " </dev/null 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

TEST(ResidentTerminal, TerminateUnderAnotherHandlerStaysWithTheBell) {
  TempDir dir;
  ResidentRun run(dir);
  ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << run.output;
  ASSERT_NE(run_tool("--hook").find("another handler"), std::string::npos);
  const size_t seen = run.output.size();
  run.send(kShiftAltT);
  ASSERT_TRUE(run.wait_for([&] { return run.output.find('\a', seen) != std::string::npos; })) << run.output;
  run.settle(200);
  EXPECT_TRUE(resident_object_exists());
  EXPECT_NE(run_tool("--show").find("another handler is hooked over it"), std::string::npos);
  // Still resident: it pops up, and leaves once nothing is hooked over it.
  run.send(kShiftAltH);
  ASSERT_TRUE(run.wait_shows(kClose));
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); }));
  ASSERT_NE(run_tool("--unhook").find("points at"), std::string::npos);
  run.send(kShiftAltT);
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
  EXPECT_FALSE(resident_object_exists());
  EXPECT_TRUE(run.restored());
}

TEST(ResidentTerminal, BlinkingAttributesBlink) {
  TempDir dir;
  std::string record = default_record();
  record[6] = static_cast<char>(0xC0);  // Title: black on red, blinking
  write_file(dir.file("VARKE.CFG"), record);
  ResidentRun run(dir);
  ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << run.output;
  run.send(kShiftAltH);
  ASSERT_TRUE(run.wait_shows(kClose));
  EXPECT_TRUE(run.wait_for([&] { return run.screen.cell(0, 0).glyph == " "; }));
  EXPECT_TRUE(run.wait_for([&] { return run.screen.cell(0, 0).glyph == "V"; }));
  EXPECT_EQ(run.screen.cell(0, 0).background, 41);
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); }));
  run.send("\x03");
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
  EXPECT_TRUE(run.restored());
}

// Too small for the resident screen: no hotkeys, and it waits as without a
// terminal, so that Ctrl+C is the terminal's own SIGINT.
TEST(ResidentTerminal, ASmallWindowGetsANoteAndNoHotkeys) {
  TempDir dir;
  ResidentRun run(dir, 79, 25);
  ASSERT_TRUE(run.wait_shows("The hotkeys need a terminal of at least 80 x 25; this one is 79 x 25")) << run.output;
  run.settle(100);
  EXPECT_FALSE(run.raw());
  run.send(kShiftAltH);
  run.settle(200);
  EXPECT_FALSE(run.screen.alternate());
  run.send("\x03");
  EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
  EXPECT_FALSE(resident_object_exists());
  EXPECT_TRUE(run.restored());
}

// How many erases (CSI K, J or X) the bytes send while a background colour
// is selected, which only a terminal with bce fills in that colour.
int coloured_erases(const std::string& bytes) {
  testing_support::TerminalModel model(kRows, kColumns);
  int erases = 0;
  size_t done = 0;
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
    const size_t end = bytes.find_first_not_of("0123456789;?", at + 2);
    if (end == std::string::npos) break;
    model.feed(bytes.substr(done, at - done));
    done = at;
    if (std::string("KJX").find(bytes[end]) != std::string::npos && model.background() != 49) ++erases;
  }
  return erases;
}

// The stand-in draws as VARKECFG would on the same terminal: no colour with
// NO_COLOR or on a type of fewer than 8 colours (the monochrome adapter),
// coloured erases only where the type erases in the background, and only the
// moves its entry offers.
TEST(ResidentTerminal, DrawsWithVarkecfgsTerminalChoices) {
  const struct {
    const char* term;
    const char* no_color;
    bool colour;
    bool coloured_erases;
  } cases[] = {
      {"xterm-256color", nullptr, true, true}, {"xterm-256color", "", true, true}, {"xterm", "1", false, false},
      {"vt100", nullptr, false, false},        {"xterm-kitty", nullptr, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("TERM=") + c.term + (c.no_color ? std::string(" NO_COLOR=") + c.no_color : ""));
    ScopedVariable term("TERM", c.term);
    ScopedVariable no_color("NO_COLOR", c.no_color);
    TempDir dir;
    ResidentRun run(dir);
    ASSERT_TRUE(run.wait_shows(status_line("SHIFT-ALT-H", "SHIFT-ALT-T"))) << run.output;
    const size_t before_pop_up = run.output.size();
    run.send(kShiftAltH);
    ASSERT_TRUE(run.wait_shows(kClose));
    run.settle(300);  // blinking too, where the terminal does not blink itself
    EXPECT_EQ(run.screen.row_text(0).substr(0, 30), "Varnholt-Kesterly Release 1.0 ");
    const std::string pop_up = run.output.substr(before_pop_up);
    EXPECT_EQ(testing_support::sgr_beyond_renditions(pop_up).empty(), !c.colour);
    EXPECT_EQ(coloured_erases(pop_up) > 0, c.coloured_erases);
    if (std::string(c.term) == "vt100") {
      EXPECT_EQ(testing_support::sequences_beyond_a_vt100(run.output), "");
    }
    run.send("\x1b");
    ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); }));
    run.send(kShiftAltT);
    EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
    EXPECT_TRUE(run.restored());
  }
}

// The default record with one hotkey's code and name in place of its own.
std::string record_with_hotkey(uint16_t code_at, uint16_t name_at, uint16_t code, const std::string& name) {
  std::string record = default_record();
  record[code_at] = static_cast<char>(code & 0xFF);
  record[code_at + 1] = static_cast<char>(code >> 8);
  std::string field = name + std::string(ConfigRecord::kNameField - 1 - name.size(), ' ') + '\0';
  record.replace(name_at, field.size(), field);
  return record;
}

const uint16_t kCtrlCCode = 0x042E;  // Ctrl, the scan code of C

// With the resident screen up only Esc closes it, Ctrl+C included; with it
// down Ctrl+C ends the stand-in only where it is none of the hotkeys, and
// only then does the status line offer it.
TEST(ResidentTerminal, CtrlCEndsItOnlyWithTheScreenDownAndWhenNoHotkey) {
  const struct {
    const char* what;
    std::string record;
    const char* activate;
    const char* terminate;
    bool hooked;  // another handler over it, so that TERMINATE is refused
  } cases[] = {
      {"the default hotkeys", default_record(), "SHIFT-ALT-H", "SHIFT-ALT-T", false},
      {"ACTIVATE CTRL-C",
       record_with_hotkey(ConfigRecord::kActivateCode, ConfigRecord::kActivateName, kCtrlCCode, "CTRL-C"), "CTRL-C",
       "SHIFT-ALT-T", false},
      {"TERMINATE CTRL-C, refused",
       record_with_hotkey(ConfigRecord::kTerminateCode, ConfigRecord::kTerminateName, kCtrlCCode, "CTRL-C"),
       "SHIFT-ALT-H", "CTRL-C", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("VARKE.CFG"), c.record);
    ResidentRun run(dir);
    const bool ctrl_c_is_a_hotkey = std::string(c.activate) == "CTRL-C" || std::string(c.terminate) == "CTRL-C";
    ASSERT_TRUE(run.wait_shows(status_line(c.activate, c.terminate, !ctrl_c_is_a_hotkey))) << run.output;
    EXPECT_EQ(run.screen.shows("or Ctrl+C"), !ctrl_c_is_a_hotkey);
    if (c.hooked) {
      ASSERT_NE(run_tool("--hook").find("another handler"), std::string::npos);
    }

    const bool activate_is_ctrl_c = std::string(c.activate) == "CTRL-C";
    run.send(activate_is_ctrl_c ? "\x03" : kShiftAltH);
    ASSERT_TRUE(run.wait_shows(kClose)) << run.output;
    run.send("\x03");
    run.send(kShiftAltT);
    run.settle(300);
    EXPECT_TRUE(run.screen.shows(kClose)) << "only Esc closes it";
    EXPECT_EQ(run.finish_unread(0), -1) << "ended while the screen was up";
    run.send("\x1b");
    ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); })) << run.output;

    if (c.hooked) {
      const size_t seen = run.output.size();
      run.send("\x03");  // TERMINATE, refused
      ASSERT_TRUE(run.wait_for([&] { return run.output.find('\a', seen) != std::string::npos; })) << run.output;
      run.settle(200);
      EXPECT_EQ(run.finish_unread(0), -1) << "ended by a refused TERMINATE";
      EXPECT_TRUE(resident_object_exists());
      ASSERT_NE(run_tool("--unhook").find("points at"), std::string::npos);
    } else if (activate_is_ctrl_c) {
      run.send("\x03");  // ACTIVATE again
      ASSERT_TRUE(run.wait_shows(kClose)) << run.output;
      run.send("\x1b");
      ASSERT_TRUE(run.wait_for([&] { return !run.screen.alternate(); })) << run.output;
    }
    // Ctrl+C, as itself or as TERMINATE; Shift+Alt+T where Ctrl+C is ACTIVATE.
    run.send(activate_is_ctrl_c ? kShiftAltT : "\x03");
    EXPECT_TRUE(exited_with(run.finish(), 0)) << run.output;
    EXPECT_FALSE(resident_object_exists());
    EXPECT_TRUE(run.restored());
  }
}

}  // namespace
