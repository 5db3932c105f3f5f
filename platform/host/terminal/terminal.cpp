// VARKECFG in a terminal, the program's entry on Linux: the emulated PC's
// screen drawn on the controlling terminal (terminal_screen.h), its keyboard
// read from it in raw mode (terminal_keys.h). The terminal is restored
// however the run ends, and what the screen showed stays visible, as on DOS.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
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
#include "platform/host/terminal/terminal_screen.h"

namespace {

// A lone ESC is the Esc key when nothing follows it within this time.
constexpr int kEscapeTimeoutMs = 50;

// Read by the signal handlers, so plain values only.
int tty = -1;
struct termios saved_termios;
struct termios raw_termios;
volatile sig_atomic_t raw_mode = 0;
volatile sig_atomic_t resized = 0;

void write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; the next read notices
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void restore_termios() {
  if (raw_mode) tcsetattr(tty, TCSANOW, &saved_termios);
  raw_mode = 0;
}

// The handlers do async-signal-safe work only: precomputed bytes, the saved
// termios, the default action again.
void leave_on_signal(int signal_number) {
  if (raw_mode) {
    write_all(tty, host::kLeaveScreen, sizeof host::kLeaveScreen - 1);
    restore_termios();
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as the handler returns
}

// Stopped from outside (Ctrl+Z is a key): the shell gets its terminal back,
// and on continuing the screen comes back whole.
void stop_on_signal(int) {
  int saved_errno = errno;
  if (raw_mode) {
    write_all(tty, host::kLeaveScreen, sizeof host::kLeaveScreen - 1);
    restore_termios();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
    signal(SIGTSTP, stop_on_signal);
    tcsetattr(tty, TCSANOW, &raw_termios);
    raw_mode = 1;
    resized = 1;
  }
  errno = saved_errno;
}

void note_resize(int) { resized = 1; }

void install_handlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_handler = leave_on_signal;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal_number, &action, nullptr);
  // A hangup or interrupt ignored by whoever started us (nohup) stays ignored.
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction before;
    sigaction(signal_number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  }
  action.sa_handler = stop_on_signal;
  sigaction(SIGTSTP, &action, nullptr);
  sigemptyset(&action.sa_mask);
  action.sa_handler = note_resize;  // no SA_RESTART: the wait wakes to redraw
  sigaction(SIGWINCH, &action, nullptr);
  // A closed pipe on standard output is a failed write, which the program ignores.
  signal(SIGPIPE, SIG_IGN);
}

long now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

class TerminalFrontEnd : public host::FrontEnd {
 public:
  void wait_for_key(host::Machine& machine) override {
    std::vector<host::Key> keys;
    for (;;) {
      draw(machine);
      long now = now_ms();
      int timeout = -1;
      if (blinking_) timeout = static_cast<int>(host::kBlinkHalfPeriodMs - now % host::kBlinkHalfPeriodMs);
      if (decoder_.pending()) {
        int escape_left = escape_deadline_ > now ? static_cast<int>(escape_deadline_ - now) : 0;
        if (timeout < 0 || escape_left < timeout) timeout = escape_left;
      }
      struct pollfd ready = {tty, POLLIN, 0};
      int polled = poll(&ready, 1, timeout);
      if (polled < 0) {
        if (errno == EINTR) continue;  // a resize, most likely
        terminal_gone();
      }
      if (polled > 0) {
        uint8_t bytes[256];
        ssize_t length = read(tty, bytes, sizeof bytes);
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (length <= 0) terminal_gone();
        decoder_.feed(bytes, static_cast<size_t>(length), keys);
        escape_deadline_ = now_ms() + kEscapeTimeoutMs;
      } else if (decoder_.pending() && now_ms() >= escape_deadline_) {
        decoder_.flush(keys);
      }
      if (keys.empty()) continue;
      // A paste longer than the keyboard buffer loses its tail, as on a PC.
      for (const host::Key& key : keys) host::type_key(machine, key);
      return;
    }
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

  void draw_frame(const host::Machine& machine, bool blink_shown) {
    if (resized) {
      resized = 0;
      renderer_.invalidate();
    }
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
    fputs("varkecfg: the terminal went away\n", stderr);
    _exit(1);
  }

  host::ScreenRenderer renderer_;
  host::KeyDecoder decoder_;
  long escape_deadline_ = 0;  // a pending sequence stands as it is from then on
  bool blinking_ = false;
  bool speaker_on_ = false;
};

// Too large for the stack.
host::Machine the_machine;
TerminalFrontEnd front_end;

}  // namespace

int main() {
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
  if (tcgetattr(tty, &saved_termios) != 0) {
    fputs("varkecfg: cannot set up the terminal\n", stderr);
    return 1;
  }

  // Raw: every key reaches the program, Ctrl+C, Ctrl+Z and Ctrl+S included.
  raw_termios = saved_termios;
  raw_termios.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
  raw_termios.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw_termios.c_cc[VMIN] = 1;
  raw_termios.c_cc[VTIME] = 0;
  install_handlers();
  raw_mode = 1;
  if (tcsetattr(tty, TCSANOW, &raw_termios) != 0) {
    raw_mode = 0;
    fputs("varkecfg: cannot set up the terminal\n", stderr);
    return 1;
  }

  host::reset(the_machine, front_end);
  the_machine.stdout_is_console = isatty(1);
  // A running varke-resident shares its vector table and block with this PC
  // (its object, or the one VARKE_RESIDENT_OBJECT names).
  host::attach_resident_memory(the_machine);

  varkecfg_main();
}
