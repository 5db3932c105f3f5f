// VARKECFG in a terminal, the program's entry on Linux: the emulated PC's
// screen drawn on the controlling terminal (terminal_screen.h), its keyboard
// read from it in raw mode (terminal_keys.h). The terminal is restored
// however the run ends, and what the screen showed stays visible, as on DOS.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/host/emulated_pc/files.h"
#include "platform/host/emulated_pc/machine.h"
#include "platform/host/emulated_pc/resident_memory.h"
#include "platform/host/terminal/terminal_input.h"
#include "platform/host/terminal/terminal_mode.h"
#include "platform/host/terminal/terminal_screen.h"
#include "platform/host/terminal/terminfo.h"

namespace {

using host::block_wakers;
using host::in_foreground;
using host::now_ms;
using host::resized;
using host::restore_termios;
using host::send_key_modes;
using host::tty;
using host::write_held;

class TerminalFrontEnd : public host::FrontEnd {
 public:
  void use_traits(const host::TerminalTraits& traits) {
    renderer_ = host::ScreenRenderer(traits);
    monochrome_ = traits.monochrome;
  }

  void wait_for_key(host::Machine& machine) override {
    // A resize or a continue is noted with its signal blocked, so that none
    // comes between the look at the flag and the wait.
    sigset_t unblocked;
    block_wakers(unblocked);
    for (;;) {
      if (!hold(unblocked)) terminal_gone();
      // Keys decoded earlier go first, as many as the keyboard buffer takes.
      std::vector<host::Key>& keys = input_.keys();
      size_t typed = 0;
      while (typed < keys.size() && host::strike_key(machine, keys[typed])) ++typed;
      keys.erase(keys.begin(), keys.begin() + static_cast<long>(typed));
      if (typed > 0) break;
      draw(machine);
      long now = now_ms();
      const long blink_left = blinking_ ? host::kBlinkHalfPeriodMs - now % host::kBlinkHalfPeriodMs : -1;
      long timeout = input_.timeout(blink_left, now);
      // While the window is too small the keys wait in the terminal.
      if (too_small_) timeout = -1;
      struct pollfd ready = {tty, static_cast<short>(too_small_ ? 0 : POLLIN), 0};
      struct timespec wait = {timeout / 1000, timeout % 1000 * 1000000};
      int polled = ppoll(&ready, 1, timeout < 0 ? nullptr : &wait, &unblocked);
      if (polled < 0) {
        if (errno == EINTR) continue;  // a resize, most likely
        terminal_gone();
      }
      if (polled > 0 && (ready.revents & POLLIN) && !in_foreground()) {
        // The terminal was given to another job meanwhile: its keys are not
        // ours, and a read would stop this job for terminal input.
        holding_ = false;
      } else if (polled > 0 && (ready.revents & POLLIN)) {
        // No more than the keyboard buffer has room for; the rest waits in
        // the terminal.
        size_t room = host::kKeyBufferSize - 1 - key_count(machine);
        if (room == 0) room = 1;  // what does not fit waits in the input's keys
        if (!input_.read(machine, room)) terminal_gone();
      } else if (polled > 0) {
        terminal_gone();  // hung up or failed
      } else if (!too_small_) {
        input_.flush_if_due();
      }
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  }

  // The terminal is drawn on and read only while this run holds it, as the
  // terminal's foreground job.
  bool hold(const sigset_t& unblocked) { return host::hold_terminal(holding_, unblocked); }

  // At the start, too small a window waits until it is large enough. Esc
  // leaves with status 1, before anything was read or written.
  void wait_for_window() {
    sigset_t unblocked;
    block_wakers(unblocked);
    bool notice_shown = false;
    for (;;) {
      if (!hold(unblocked)) terminal_gone();
      if (resized || !notice_shown) {
        resized = 0;
        if (!window_too_small()) break;
        write_held(kTooSmall, sizeof kTooSmall - 1);
        write_held(kEscLeaves, sizeof kEscLeaves - 1);
        notice_shown = true;
      }
      // Keys other than Esc are dropped: none is meant for the program yet.
      for (const host::Key& key : input_.keys()) {
        if (key.scan == 0x01) leave_before_the_run();
      }
      input_.keys().clear();
      long timeout = input_.pending() ? host::TerminalInput::kEscapeTimeoutMs : -1;
      struct pollfd ready = {tty, POLLIN, 0};
      struct timespec wait = {0, timeout * 1000000};
      int polled = ppoll(&ready, 1, timeout < 0 ? nullptr : &wait, &unblocked);
      if (polled < 0 && errno != EINTR) terminal_gone();
      if (polled == 0) input_.flush();
      if (polled > 0 && (ready.revents & POLLIN)) {
        if (!input_.read_whole()) terminal_gone();
      } else if (polled > 0) {
        terminal_gone();
      }
    }
    resized = 1;  // the first frame clears the notice
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  }

  // The terminal taken, its keys asked for, and a window large enough.
  void start() {
    sigset_t unblocked;
    block_wakers(unblocked);
    bool held = hold(unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    if (!held) {
      fputs("varkecfg: cannot set up the terminal\n", stderr);
      exit(1);
    }
    input_.take_keyboard();
    wait_for_window();
  }

  void bell() override {
    draw(host::machine());
    if (holding_) write_held("\a", 1);
  }

  void speaker(bool on, uint32_t) override {
    if (on && !speaker_on_) {
      draw(host::machine());
      if (holding_) write_held("\a", 1);
    }
    speaker_on_ = on;
  }

  // Messages show as they are written, as on the console.
  void stdout_bytes(const char*, size_t) override { draw(host::machine()); }

  void exiting(int) override {
    // The last screen is shown in the foreground, as every other.
    sigset_t unblocked;
    block_wakers(unblocked);
    if (!hold(unblocked)) return;
    host::Machine& machine = host::machine();
    draw_frame(machine, true);
    uint16_t cells[host::kScreenCells];
    read_cells(machine, cells);
    std::string out;
    renderer_.finish(cells, machine.cursor_row[0], machine.cursor_column[0], out);
    write_held(out.data(), out.size());
    send_key_modes(false);
    restore_termios();
  }

 private:
  static void read_cells(const host::Machine& machine, uint16_t cells[host::kScreenCells]) {
    for (int i = 0; i < host::kScreenCells; ++i) {
      cells[i] = host::screen_cell(machine, i / host::kColumns, i % host::kColumns);
    }
  }

  void draw(const host::Machine& machine) {
    bool shown = now_ms() / host::kBlinkHalfPeriodMs % 2 == 0;
    draw_frame(machine, shown);
  }

  static size_t key_count(const host::Machine& machine) {
    return (machine.keys_tail + host::kKeyBufferSize - machine.keys_head) % host::kKeyBufferSize;
  }

  static bool window_too_small() {
    struct winsize size;
    return ioctl(tty, TIOCGWINSZ, &size) == 0 && (size.ws_col < host::kColumns || size.ws_row < host::kRows);
  }

  void draw_frame(const host::Machine& machine, bool blink_shown) {
    if (!holding_) return;  // drawn whole once the terminal is taken again
    if (resized) {
      resized = 0;
      renderer_.invalidate();
      bool small = window_too_small();
      if (small) write_held(kTooSmall, sizeof kTooSmall - 1);
      too_small_ = small;
    }
    if (too_small_) return;
    uint16_t cells[host::kScreenCells];
    read_cells(machine, cells);
    blinking_ = !monochrome_ && host::any_blinking(cells);  // else the terminal blinks
    std::string out;
    renderer_.render(cells, blink_shown, machine.cursor_row[0], machine.cursor_column[0], out);
    write_held(out.data(), out.size());
  }

  [[noreturn]] void leave_before_the_run() {
    write_held("\r\n", 2);
    send_key_modes(false);
    restore_termios();
    _exit(1);
  }

  [[noreturn]] void terminal_gone() {
    restore_termios();
    host::close_all_files();
    host::discard_unsaved_new_file();
    fputs("varkecfg: the terminal went away\n", stderr);
    _exit(1);
  }

  // Shown alone while the window is smaller than the screen.
  static constexpr char kTooSmall[] = "\x1b[0m\x1b[H\x1b[2JVARKECFG needs a window of at least 80 x 25";
  // Below it at the start, while nothing is done yet.
  static constexpr char kEscLeaves[] = "\r\nPress Esc to leave";

  host::ScreenRenderer renderer_;
  host::TerminalInput input_;
  bool too_small_ = false;
  bool holding_ = false;  // the terminal is ours to read and draw on
  bool monochrome_ = false;
  bool blinking_ = false;
  bool speaker_on_ = false;
};

// Too large for the stack.
host::Machine the_machine;
TerminalFrontEnd front_end;

constexpr char kVersion[] = "varkecfg (Varnholt-Kesterly) 1.0\n";

void print_help() {
  // Of any length: the C library's own buffer, as long as the path needs.
  char* here = getcwd(nullptr, 0);
  printf(
      "Usage: varkecfg [--help | --version]\n"
      "Sets the nine display attributes and the two hotkeys of the Varnholt-Kesterly\n"
      "resident program in an 80 x 25 screen, with a preview of its screen, and saves\n"
      "them in VARKE.CFG in the current directory%s%s%s and in the\n"
      "running resident stand-in, varke-resident. Any other argument is ignored.\n"
      "\n"
      "Keys:\n"
      "  Right, Left   Color Setup: the next or the previous attribute\n"
      "  Down, Up      Color Setup: the next or the previous colour\n"
      "  Enter         Color Setup to HotKey Setup, and back\n"
      "  Tab           HotKey Setup: the other hotkey\n"
      "  other keys    HotKey Setup: the key becomes the selected hotkey\n"
      "  Esc           ends the editing; the question to save follows\n"
      "  Y, N          answer the questions (create VARKE.CFG, save)\n"
      "\n"
      "Exit status:\n"
      "  0  the run reached its end, saved or not; --help or --version\n"
      "  1  no terminal, or one that cannot be used; Esc while the window was too small\n"
      "  3  abandoned before the editing: VARKE.CFG not created, or unreadable\n"
      "  128 + N  killed by signal N; the terminal is restored, nothing more is saved\n"
      "\n"
      "No colour when NO_COLOR is set and not empty, or the terminal has fewer than 8.\n"
      "Manual page: man varkecfg (man/varkecfg.1 in the source).\n",
      here ? " (" : "", here ? here : "", here ? ")" : "");
  free(here);
}

}  // namespace

int main(int argc, char** argv) {
  // The Linux home's own arguments, each alone; any other is ignored.
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
    if (argv[1][2] == 'h') {
      print_help();
    } else {
      fputs(kVersion, stdout);
    }
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
  }
  // Descriptors 0 to 2 closed by whoever started us are never taken by the
  // terminal or VARKE.CFG, so no message can land in either.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd) {
      fputs("varkecfg: cannot open /dev/null in place of a closed standard stream\n", stderr);
      return 1;
    }
  }
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    fputs("varkecfg: needs a terminal of at least 80 x 25; there is none\n", stderr);
    return 1;
  }
  struct winsize size;
  if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    fputs("varkecfg: needs a terminal of at least 80 x 25; this one does not tell its size\n", stderr);
    return 1;
  }
  // Every look at terminfo before the terminal is changed.
  const host::TerminalTraits traits = host::terminal_traits(getenv("TERM"), getenv("NO_COLOR"));
  front_end.use_traits(traits);
  if (!traits.hide_cursor) host::leave_screen = host::kLeaveScreenCursorAlone;
  // Raw: every key reaches the program, Ctrl+C, Ctrl+Z and Ctrl+S included.
  host::on_leave = host::discard_unsaved_new_file;
  if (!host::prepare_raw_mode()) {
    fputs("varkecfg: cannot set up the terminal\n", stderr);
    return 1;
  }
  front_end.start();

  host::reset(the_machine, front_end);
  if (traits.monochrome) the_machine.video_mode = 7;  // the monochrome adapter, whose attributes need no colour
  the_machine.stdout_is_console = isatty(1);
  // A running varke-resident shares its vector table and block with this PC
  // (its object, or the one VARKE_RESIDENT_OBJECT names).
  host::attach_resident_memory(the_machine);

  varkecfg_main();
}
