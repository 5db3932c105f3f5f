#include "platform/host/terminal/terminal_mode.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/terminal/terminal_screen.h"

namespace host {

int tty = -1;
struct termios saved_termios;
struct termios raw_termios;
volatile sig_atomic_t raw_mode = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;
const KeyModes* volatile key_modes = nullptr;
const char* volatile leave_screen = kLeaveScreen;
void (*volatile on_leave)() = nullptr;

namespace {

volatile sig_atomic_t key_modes_on = 0;
struct sigaction stop_action;  // set again after each stop, as installed

// The handlers do async-signal-safe work only: precomputed bytes, the saved
// termios, the default action again.

void leave_on_signal(int signal_number) {
  if (raw_mode && in_foreground()) give_back_now();
  void (*leave)() = on_leave;
  if (leave) leave();
  signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered as the handler returns
}

// Stopped from outside (Ctrl+Z is a key): the shell gets its terminal back.
// Continued, the program's wait takes it again, if in the foreground.
void stop_on_signal(int) {
  int saved_errno = errno;
  if (raw_mode && in_foreground()) give_back_now();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until continued
  sigaction(SIGTSTP, &stop_action, nullptr);
  continued = 1;
  errno = saved_errno;
}

void note_resize(int) { resized = 1; }
void note_continue(int) { continued = 1; }

void install_handlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigfillset(&action.sa_mask);
  action.sa_handler = leave_on_signal;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal_number, &action, nullptr);
  // Every other signal that would end the process; one ignored by whoever
  // started us (nohup) stays ignored.
  auto unless_ignored = [&action](int signal_number) {
    struct sigaction before;
    sigaction(signal_number, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
  };
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                            SIGXCPU, SIGTRAP, SIGSYS, SIGPOLL, SIGSTKFLT, SIGPWR}) {
    unless_ignored(signal_number);
  }
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) unless_ignored(signal_number);
  // No SA_RESTART: a write that a stalled terminal holds up ends with the stop.
  action.sa_handler = stop_on_signal;
  stop_action = action;
  sigaction(SIGTSTP, &action, nullptr);
  sigemptyset(&action.sa_mask);
  action.sa_handler = note_resize;  // no SA_RESTART: the wait wakes to redraw
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = note_continue;  // likewise, to take the terminal again
  sigaction(SIGCONT, &action, nullptr);
  // A closed pipe on standard output is a failed write, which the program
  // ignores; a file past the size limit (ulimit -f) is a failed write too.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

// O_NONBLOCK is set on our own open of the terminal, which no other process
// shares.
void give_back_now() {
  int flags = fcntl(tty, F_GETFL);
  fcntl(tty, F_SETFL, flags | O_NONBLOCK);
  const char* bytes = leave_screen;
  write_all(tty, bytes, strlen(bytes));
  send_key_modes(false);
  fcntl(tty, F_SETFL, flags);
  restore_termios();
}

void write_all(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; the next read notices
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void write_held(const char* bytes, size_t length) {
  while (length > 0 && !continued) {
    ssize_t written = write(tty, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void send_key_modes(bool enter) {
  const KeyModes* modes = key_modes;
  if (modes == nullptr || key_modes_on == enter) return;
  key_modes_on = enter;
  const char* bytes = enter ? modes->enter : modes->leave;
  write_all(tty, bytes, strlen(bytes));
}

void restore_termios() {
  if (raw_mode) tcsetattr(tty, TCSANOW, &saved_termios);
  raw_mode = 0;
}

bool in_foreground() { return tcgetpgrp(tty) == getpgrp(); }

bool prepare_raw_mode() {
  if (tcgetattr(tty, &saved_termios) != 0) return false;
  raw_termios = saved_termios;
  raw_termios.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | PARMRK);
  raw_termios.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw_termios.c_cc[VMIN] = 1;
  raw_termios.c_cc[VTIME] = 0;
  install_handlers();
  return true;
}

bool hold_terminal(bool& holding, const sigset_t& unblocked, int wake) {
  for (;;) {
    if (continued) {
      continued = 0;
      holding = false;  // a shell in between may have changed anything
    }
    if (holding) return true;
    pid_t foreground = tcgetpgrp(tty);
    if (foreground < 0) return false;
    if (foreground == getpgrp()) {
      // Every signal but SIGTTOU blocked: should the job be put in the
      // background meanwhile, the change of modes stops it instead of
      // reaching the shell's terminal.
      sigset_t all;
      sigset_t before;
      sigfillset(&all);
      sigdelset(&all, SIGTTOU);
      sigprocmask(SIG_BLOCK, &all, &before);
      raw_mode = 1;
      int set = tcsetattr(tty, TCSANOW, &raw_termios);
      if (set == 0) send_key_modes(true);
      sigprocmask(SIG_SETMASK, &before, nullptr);
      if (set == 0) {
        holding = true;
        resized = 1;  // drawn whole, and the size looked at again
        return true;
      }
      raw_mode = 0;
      if (errno != EINTR) return false;
      continue;
    }
    // Continued in the background: woken by the next continue, or looking
    // again now and then for a shell that gives the terminal without one.
    struct timespec wait = {1, 0};
    struct pollfd woken = {wake, POLLIN, 0};
    if (ppoll(&woken, wake < 0 ? 0 : 1, &wait, &unblocked) > 0) return true;
  }
}

void block_wakers(sigset_t& unblocked) {
  sigset_t wakers;
  sigemptyset(&wakers);
  sigaddset(&wakers, SIGWINCH);
  sigaddset(&wakers, SIGCONT);
  sigprocmask(SIG_BLOCK, &wakers, &unblocked);
  sigdelset(&unblocked, SIGWINCH);
  sigdelset(&unblocked, SIGCONT);
}

void set_key_modes(bool kitty) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);  // a signal now gives back exactly what is set
  key_modes = kitty ? &kKittyKeyModes : &kLegacyKeyModes;
  // Only in the foreground, as every other change; after a stop they are set
  // as the terminal is taken again there.
  if (!continued && in_foreground()) {
    send_key_modes(true);
  } else {
    continued = 1;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace host
