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
#include "platform/host/terminal/terminal_keys.h"
#include "platform/host/terminal/terminal_mode.h"
#include "platform/host/terminal/terminal_screen.h"

namespace {

// A lone ESC is the Esc key when nothing follows it within this time.
constexpr int kEscapeTimeoutMs = 50;

using host::resized;
using host::restore_termios;
using host::send_key_modes;
using host::tty;
using host::write_all;

long now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Whether this type of terminal erases in the current background (bce);
// taking an unknown type not to costs bytes, never the picture.
bool erases_in_background(const char* term) {
  if (!term) return false;
  for (const char* type : {"xterm", "tmux", "linux", "rxvt", "vte", "gnome", "konsole", "alacritty", "foot"}) {
    if (strncmp(term, type, strlen(type)) == 0) return strcmp(term, "xterm-kitty") != 0;
  }
  return false;
}

class TerminalFrontEnd : public host::FrontEnd {
 public:
  void wait_for_key(host::Machine& machine) override {
    // A resize is noted with SIGWINCH blocked, so that none comes between
    // the look at the flag and the wait.
    sigset_t resize;
    sigset_t unblocked;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, &unblocked);
    sigdelset(&unblocked, SIGWINCH);
    for (;;) {
      // Keys decoded earlier go first, as many as the keyboard buffer takes.
      size_t typed = 0;
      while (typed < keys_.size() && host::strike_key(machine, keys_[typed])) ++typed;
      keys_.erase(keys_.begin(), keys_.begin() + static_cast<long>(typed));
      if (typed > 0) break;
      draw(machine);
      long now = now_ms();
      long timeout = -1;
      if (blinking_) timeout = host::kBlinkHalfPeriodMs - now % host::kBlinkHalfPeriodMs;
      if (decoder_.pending()) {
        long escape_left = escape_deadline_ > now ? escape_deadline_ - now : 0;
        if (timeout < 0 || escape_left < timeout) timeout = escape_left;
      }
      // While the window is too small the keys wait in the terminal.
      if (too_small_) timeout = -1;
      struct pollfd ready = {tty, static_cast<short>(too_small_ ? 0 : POLLIN), 0};
      struct timespec wait = {timeout / 1000, timeout % 1000 * 1000000};
      int polled = ppoll(&ready, 1, timeout < 0 ? nullptr : &wait, &unblocked);
      if (polled < 0) {
        if (errno == EINTR) continue;  // a resize, most likely
        terminal_gone();
      }
      if (polled > 0 && (ready.revents & POLLIN)) {
        // No more than the keyboard buffer has room for; the rest waits in
        // the terminal.
        uint8_t bytes[host::kKeyBufferSize];
        size_t room = host::kKeyBufferSize - 1 - key_count(machine);
        if (room == 0) room = 1;  // what does not fit waits in keys_
        const size_t wanted = room < sizeof bytes ? room : sizeof bytes;
        ssize_t length = read(tty, bytes, wanted);
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (length <= 0) terminal_gone();
        // A read that we cut short ends no key; only the terminal's own
        // pauses between writes do.
        if (read_cut_short_) {
          decoder_.feed(bytes, static_cast<size_t>(length), keys_);
        } else {
          decoder_.feed_read(bytes, static_cast<size_t>(length), keys_);
        }
        read_cut_short_ = static_cast<size_t>(length) == wanted;
        if (decoder_.kitty_protocol()) host::set_shift_keys(machine, decoder_.shift_state());
        escape_deadline_ = now_ms() + kEscapeTimeoutMs;
      } else if (polled > 0) {
        terminal_gone();  // hung up or failed
      } else if (decoder_.pending() && !too_small_ && now_ms() >= escape_deadline_) {
        decoder_.flush(keys_);
      }
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  }

  // Asks the terminal for the kitty keyboard protocol and sets the keyboard
  // modes. Its answers are never keys; keys typed meanwhile are kept.
  void take_keyboard() {
    host::take_keyboard(decoder_, keys_);
    escape_deadline_ = now_ms() + kEscapeTimeoutMs;
  }

  void bell() override {
    draw(host::machine());
    write_all(tty, "\a", 1);
  }

  void speaker(bool on, uint32_t) override {
    if (on && !speaker_on_) {
      draw(host::machine());
      write_all(tty, "\a", 1);
    }
    speaker_on_ = on;
  }

  // Messages show as they are written, as on the console.
  void stdout_bytes(const char*, size_t) override { draw(host::machine()); }

  void exiting(int) override {
    host::Machine& machine = host::machine();
    draw_frame(machine, true);
    uint16_t cells[host::kScreenCells];
    read_cells(machine, cells);
    std::string out;
    renderer_.finish(cells, machine.cursor_row[0], machine.cursor_column[0], out);
    write_all(tty, out.data(), out.size());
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

  void draw_frame(const host::Machine& machine, bool blink_shown) {
    if (resized) {
      resized = 0;
      renderer_.invalidate();
      struct winsize size;
      bool small = ioctl(tty, TIOCGWINSZ, &size) == 0 && (size.ws_col < host::kColumns || size.ws_row < host::kRows);
      if (small) write_all(tty, kTooSmall, sizeof kTooSmall - 1);
      too_small_ = small;
    }
    if (too_small_) return;
    uint16_t cells[host::kScreenCells];
    read_cells(machine, cells);
    blinking_ = host::any_blinking(cells);
    std::string out;
    renderer_.render(cells, blink_shown, machine.cursor_row[0], machine.cursor_column[0], out);
    write_all(tty, out.data(), out.size());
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

  host::ScreenRenderer renderer_{host::TerminalTraits{erases_in_background(getenv("TERM"))}};
  host::KeyDecoder decoder_;
  std::vector<host::Key> keys_;  // decoded, not yet in the keyboard buffer
  bool read_cut_short_ = false;  // the last read took all it asked for; more may follow
  bool too_small_ = false;
  long escape_deadline_ = 0;  // a pending sequence stands as it is from then on
  bool blinking_ = false;
  bool speaker_on_ = false;
};

// Too large for the stack.
host::Machine the_machine;
TerminalFrontEnd front_end;

}  // namespace

int main() {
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
  if (size.ws_col < host::kColumns || size.ws_row < host::kRows) {
    fprintf(stderr, "varkecfg: needs a terminal of at least 80 x 25; this one is %d x %d\n", size.ws_col,
            size.ws_row);
    return 1;
  }
  // Raw: every key reaches the program, Ctrl+C, Ctrl+Z and Ctrl+S included.
  host::on_leave = host::discard_unsaved_new_file;
  if (!host::enter_raw_mode()) {
    fputs("varkecfg: cannot set up the terminal\n", stderr);
    return 1;
  }

  host::reset(the_machine, front_end);
  the_machine.stdout_is_console = isatty(1);
  // A running varke-resident shares its vector table and block with this PC
  // (its object, or the one VARKE_RESIDENT_OBJECT names).
  host::attach_resident_memory(the_machine);
  front_end.take_keyboard();

  varkecfg_main();
}
