#include "resident_portion/host/resident_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/bios.h"
#include "platform/host/emulated_pc/machine.h"
#include "resident_portion/host/resident_model.h"
#include "platform/host/terminal/terminal_input.h"
#include "platform/host/terminal/terminal_mode.h"
#include "platform/host/terminal/terminal_screen.h"
#include "platform/host/terminal/terminfo.h"
#include "resident/resident_block.h"

namespace {

using host::now_ms;
using host::ResidentPortion;
using host::tty;
using Taken = ResidentPortion::Taken;

// Ctrl+C as a key event: the Ctrl bit, the scan code of C.
constexpr uint16_t kCtrlC = 0x042E;

// The resident screen goes on the terminal's alternate screen, so that
// leaving it gives the terminal's own screen back as it was.
const char kPopUp[] = "\x1b[?1049h";
const char kClose[] = "\x1b[0m\x1b[?1049l";
// What a signal that ends or stops the stand-in sends, with and without the
// resident screen up: the status line stays, the shell goes on below it.
const char kLeaveUp[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l\r\n";
const char kLeaveStatus[] = "\x18\x1b[0m\x1b[?25h\r\n";
// The same for a terminal that cannot hide the cursor, which is left alone.
const char kLeaveUpCursorAlone[] = "\x18\x1b[0m\x1b[?1049l\r\n";
const char kLeaveStatusCursorAlone[] = "\x18\x1b[0m\r\n";
const char kTooSmall[] = "\x1b[0m\x1b[H\x1b[2Jvarke-resident needs a window of at least 80 x 25";

// What is still to go to the terminal, in order. It is written only as the
// terminal takes it, so that keys and signals are served while it waits; no
// frame is drawn until the last one has gone.
std::string output;

// Writes what the terminal takes now (the terminal is not blocking while held).
void write_out() {
  while (!output.empty() && !host::continued) {
    ssize_t written = write(tty, output.data(), output.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // full for now, or gone, which the next read notices
    output.erase(0, static_cast<size_t>(written));
  }
}

void send(const char* bytes, size_t length) {
  output.append(bytes, length);
  write_out();
}

// Keys are taken only once struck, so the PC never waits for one. A bell
// that would have to wait behind a frame is left out.
class StandInFrontEnd : public host::FrontEnd {
 public:
  void wait_for_key(host::Machine&) override { abort(); }
  void bell() override {
    if (output.empty()) send("\a", 1);
  }
  void speaker(bool on, uint32_t) override {
    if (on) bell();
  }
};

// Too large for the stack.
host::Machine the_machine;
bool holding = false;  // the terminal is ours to read and draw on
StandInFrontEnd front_end;

bool window_size(int& columns, int& rows) {
  struct winsize size;
  if (ioctl(tty, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// A name from the block as the status line shows it: trailing blanks off,
// anything but printable ASCII as '?'.
std::string shown_name(const HotkeyName& name) {
  std::string text = name.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (char& c : text) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return text;
}

class Resident {
 public:
  Resident(host::ResidentMemory& shared, const host::TerminalTraits& traits)
      : shared_(shared),
        renderer_(traits),
        monochrome_(traits.monochrome),
        leave_up_(traits.hide_cursor ? kLeaveUp : kLeaveUpCursorAlone),
        leave_status_(traits.hide_cursor ? kLeaveStatus : kLeaveStatusCursorAlone) {}

  void run(int signals) {
    status_line();
    long next_check = now_ms() + kBlockCheckMs;
    sigset_t unblocked;
    host::block_wakers(unblocked);
    while (!done_ && !lost()) {
      // Stopped and continued: the terminal is taken again in the foreground,
      // and drawn again whole; what waited was for the terminal as it was.
      if (host::continued) output.clear();
      if (!host::hold_terminal(holding, unblocked, signals) || !holding) break;
      if (host::resized) {
        host::resized = 0;
        shown_status_.clear();  // written again, where the terminal has its cursor now
        if (portion_.up()) {
          send(kPopUp, sizeof kPopUp - 1);  // again, after a stop from outside
          renderer_.invalidate();
          draw();
        } else {
          status_line();
        }
      }
      long now = now_ms();
      if (now >= next_check) {
        check_block();
        next_check = now - next_check >= kBlockCheckMs ? now + kBlockCheckMs : next_check + kBlockCheckMs;
      }
      long timeout = input_.timeout(next_check - now, now);
      const short waiting = output.empty() ? 0 : POLLOUT;
      struct pollfd ready[2] = {{tty, static_cast<short>(POLLIN | waiting), 0}, {signals, POLLIN, 0}};
      struct timespec wait = {timeout / 1000, timeout % 1000 * 1000000};
      int polled = ppoll(ready, 2, &wait, &unblocked);
      if (polled < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready[1].revents & POLLIN) break;  // SIGINT, SIGTERM or SIGHUP
      if (lost()) break;
      if (ready[0].revents & POLLOUT) write_out();
      if (output.empty() && frame_wanted_) draw();
      if (ready[0].revents & POLLIN) {
        if (!input_.read(the_machine)) break;
      } else if (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        break;  // the terminal hung up
      } else {
        input_.flush_if_due();
      }
      take_keys();
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    leave();
  }

  bool object_taken() const { return taken_; }

  void set_up() {
    host::reset(the_machine, front_end);
    if (monochrome_) the_machine.video_mode = 7;  // the monochrome adapter, as VARKECFG has it
    host::map_memory(the_machine, host::kVectorPageLinear, shared_.vector_page, host::kPageSize);
    host::map_memory(the_machine, host::kResidentPageLinear, shared_.resident_page, host::kPageSize);
    host::guard_mapping(&shared_);  // after the terminal's handlers, which it passes other faults to
    fcntl(tty, F_SETFL, fcntl(tty, F_GETFL) | O_NONBLOCK);  // our own open of it
    input_.take_keyboard();
  }

 private:
  const uint8_t* record() const { return shared_.resident_page + host::kResidentBlockOffset + ResidentBlock::kRecord; }

  // In place, on the line the cursor is on; cut to the window's width.
  void status_line() {
    const Appearance look = appearance_of_record(record());
    std::string text = std::string(host::resident_object_name().text) + ": ACTIVATE " +
                       shown_name(look.names[kActivate]) + ", TERMINATE " + shown_name(look.names[kTerminate]) +
                       (portion_.hotkey(kCtrlC) ? "" : " or Ctrl+C");
    int columns = 0, rows = 0;
    if (window_size(columns, rows) && columns > 1 && text.size() > static_cast<size_t>(columns - 1)) {
      text.resize(static_cast<size_t>(columns - 1));
    }
    if (text == shown_status_) return;
    shown_status_ = text;
    const std::string out = "\r\x1b[0m\x1b[K" + text;
    send(out.data(), out.size());
  }

  // Whether another program has cut the object down: both pages touched, so
  // that one it no longer backs is noticed before it is used.
  bool lost() {
    const volatile uint8_t* vectors = shared_.vector_page;
    const volatile uint8_t* resident = shared_.resident_page;
    const uint8_t touched = vectors[0] | resident[0];
    (void)touched;
    taken_ = host::backing_lost();
    return taken_;
  }

  void check_block() {
    if (!portion_.up()) {
      status_line();
      return;
    }
    const bool redrawn = portion_.refresh();
    // Blinking cells flip at each check, so that blinking costs no wakeups of its own.
    if (blinking_) blink_shown_ = !blink_shown_;
    if (redrawn || blinking_) draw();
  }

  // The resident screen as it is now, once the last frame has gone.
  void draw() {
    frame_wanted_ = !output.empty();
    if (frame_wanted_ || !portion_.up()) return;
    int columns = 0, rows = 0;
    if (window_size(columns, rows) && (columns < host::kColumns || rows < host::kRows)) {
      send(kTooSmall, sizeof kTooSmall - 1);
      renderer_.invalidate();
      return;
    }
    uint16_t cells[host::kScreenCells];
    for (int i = 0; i < host::kScreenCells; ++i) {
      cells[i] = host::screen_cell(the_machine, i / host::kColumns, i % host::kColumns);
    }
    blinking_ = !monochrome_ && host::any_blinking(cells);  // else the terminal blinks
    std::string out;
    renderer_.render(cells, blink_shown_, the_machine.cursor_row[0], the_machine.cursor_column[0], out);
    send(out.data(), out.size());
  }

  // Each key as the BIOS hands it out, with the shift state when it is taken.
  void take_keys() {
    std::vector<host::Key>& keys = input_.keys();
    for (size_t i = 0; i < keys.size() && !done_ && !lost(); ++i) {
      const bool ctrl_c = keys[i].character == 0x03;
      host::strike_key(the_machine, keys[i]);
      switch (portion_.key(read_key_event())) {
        case Taken::kPoppedUp:
          host::leave_screen = leave_up_;
          send(kPopUp, sizeof kPopUp - 1);
          renderer_.invalidate();
          blink_shown_ = true;
          draw();
          break;
        case Taken::kClosed:
          send(kClose, sizeof kClose - 1);
          host::leave_screen = leave_status_;
          blinking_ = false;
          status_line();
          break;
        case Taken::kRemoved:
          done_ = true;
          break;
        case Taken::kPassed:  // no hotkey of its, and the screen down
          done_ = ctrl_c;
          break;
        case Taken::kIgnored:  // up: only Esc closes it
        case Taken::kRefused:
          break;
      }
    }
    keys.clear();
  }

  // As a handler leaves, however it ends: only what the terminal takes now,
  // so that one that reads nothing holds nothing up, nor the line still said
  // on it. What still waited is dropped; CAN ends a sequence it cut short.
  void leave() {
    if (!holding || !host::raw_mode || !host::in_foreground()) return;  // else the shell's
    const char* bytes = portion_.up() ? leave_up_ : leave_status_;
    if (output.empty()) ++bytes;  // nothing cut short
    output.clear();
    host::write_all(tty, bytes, strlen(bytes));
    host::send_key_modes(false);
    host::restore_termios();
  }

  host::ResidentMemory& shared_;
  ResidentPortion portion_{host::kResidentSegment, host::kResidentBlockOffset};
  host::ScreenRenderer renderer_;
  const bool monochrome_;
  const char* const leave_up_;
  const char* const leave_status_;
  host::TerminalInput input_;
  bool blinking_ = false;
  bool blink_shown_ = true;
  bool frame_wanted_ = false;  // once the last one has gone
  bool done_ = false;
  bool taken_ = false;
  std::string shown_status_;
};

// A terminal that the stand-in may take: its controlling terminal, on its
// standard input and output, with it in the foreground, at least 80 x 25.
bool take_terminal(const host::TerminalTraits& traits) {
  if (!isatty(0) || !isatty(1) || tcgetpgrp(0) != getpgrp()) return false;
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  int columns = 0, rows = 0;
  if (window_size(columns, rows) && columns >= host::kColumns && rows >= host::kRows) {
    host::leave_screen = traits.hide_cursor ? kLeaveStatus : kLeaveStatusCursorAlone;
    if (host::prepare_raw_mode()) {
      sigset_t unblocked;
      host::block_wakers(unblocked);
      const bool held = host::hold_terminal(holding, unblocked);
      sigprocmask(SIG_SETMASK, &unblocked, nullptr);
      host::resized = 0;  // nothing drawn yet
      if (held) return true;
    }
  } else {
    printf("The hotkeys need a terminal of at least 80 x 25; this one is %d x %d\n", columns, rows);
    fflush(stdout);
  }
  close(tty);
  tty = -1;
  return false;
}

}  // namespace

Ending wait_as_resident(host::ResidentMemory& shared, const sigset_t& stop) {
  // Every look at terminfo before the terminal is changed.
  const host::TerminalTraits traits = host::terminal_traits(getenv("TERM"), getenv("NO_COLOR"));
  int signals = -1;
  if (take_terminal(traits)) signals = signalfd(-1, &stop, SFD_CLOEXEC);
  if (signals < 0) {
    if (tty >= 0) {
      host::restore_termios();
      close(tty);
      tty = -1;
    }
    int signal_number = 0;
    while (sigwait(&stop, &signal_number) != 0) {
    }
    return Ending::kAsked;
  }
  Resident resident(shared, traits);
  resident.set_up();
  resident.run(signals);
  close(signals);
  return resident.object_taken() ? Ending::kObjectTaken : Ending::kAsked;
}
