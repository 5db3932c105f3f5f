// The terminal that a program of the Linux home takes over: raw mode, the
// keyboard modes of the run, and the terminal given back however the process
// ends or is stopped from outside. VARKECFG's front end (terminal.cpp) and
// varke-resident share it.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <termios.h>

#include "platform/host/emulated_pc/machine.h"
#include "platform/host/terminal/terminal_keys.h"

namespace host {

// Read by the signal handlers, so plain values only.
extern int tty;
extern struct termios saved_termios;
extern struct termios raw_termios;
extern volatile sig_atomic_t raw_mode;
extern volatile sig_atomic_t resized;  // SIGWINCH came, or the terminal was taken again
extern volatile sig_atomic_t continued;  // SIGCONT came since the terminal was last taken
extern const KeyModes* volatile key_modes;  // set once the terminal has them
// What a signal that ends or stops the program sends before the terminal
// settings go back (kLeaveScreen unless the program says otherwise), and
// what it does after that (nothing unless set).
extern const char* volatile leave_screen;
extern void (*volatile on_leave)();

void write_all(int fd, const char* bytes, size_t length);
// What the program draws on the terminal that it holds. Once a stop from
// outside has been continued it writes no more, since the terminal may be
// the shell's now; hold_terminal() takes it again and has it drawn whole.
void write_held(const char* bytes, size_t length);
// Gives the terminal back as a signal does: `leave_screen`, the key modes and
// the modes, writing only what fits into the terminal now, so that a terminal
// that reads nothing (a stalled connection, a window under XOFF) never holds
// up the way out. Async-signal-safe.
void give_back_now();
// The keyboard modes of the run, sent on entering and leaving them; a
// terminal that has not been given them yet is left alone.
void send_key_modes(bool enter);
void restore_termios();

// Only the terminal's foreground job may change its modes or draw on it; in
// the background they are the shell's.
bool in_foreground();

// Reads the terminal's modes and makes the raw ones of the run, every key
// reaching the program (Ctrl+C, Ctrl+Z and Ctrl+S included), and installs the
// handlers that give the terminal back. Nothing is changed on the terminal
// yet. False when it has no modes to read.
bool prepare_raw_mode();

// Takes the terminal (raw mode, the key modes) as its foreground job, and
// again after a stop from outside; `holding` says it is held. In the
// background nothing is touched: it waits, with `unblocked` as the signal
// mask, for SIGCONT, and looks again once a second; it also returns, still
// not holding, when `wake` (if not -1) is readable. Once taken, `resized` is
// set, so that the caller draws whole. False when the terminal cannot be set
// up or is gone. SIGWINCH and SIGCONT are to be blocked while it runs.
bool hold_terminal(bool& holding, const sigset_t& unblocked, int wake = -1);

// Blocks SIGWINCH and SIGCONT, the signals that wake a wait, and gives the
// mask to wait with.
void block_wakers(sigset_t& unblocked);

// The keyboard modes of the run, the kitty protocol's or the others: sent
// now in the foreground, else once the terminal is taken again there.
void set_key_modes(bool kitty);

}  // namespace host
