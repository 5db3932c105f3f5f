// The terminal that a program of the Linux home takes over: raw mode, the
// keyboard modes of the run, and the terminal given back however the process
// ends or is stopped from outside. VARKECFG's front end (terminal.cpp) and
// varke-resident share it.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <termios.h>

#include <vector>

#include "platform/host/emulated_pc/machine.h"
#include "platform/host/terminal/terminal_keys.h"

namespace host {

// Read by the signal handlers, so plain values only.
extern int tty;
extern struct termios saved_termios;
extern struct termios raw_termios;
extern volatile sig_atomic_t raw_mode;
extern volatile sig_atomic_t resized;  // SIGWINCH came, or the program was continued
extern const KeyModes* volatile key_modes;  // set once the terminal has them
// What a signal that ends or stops the program sends before the terminal
// settings go back (kLeaveScreen unless the program says otherwise), and
// what it does after that (nothing unless set).
extern const char* volatile leave_screen;
extern void (*volatile on_leave)();

void write_all(int fd, const char* bytes, size_t length);
// The keyboard modes of the run, sent on entering and leaving them; a
// terminal that has not been given them yet is left alone.
void send_key_modes(bool enter);
void restore_termios();

// Puts `tty` in raw mode, every key reaching the program (Ctrl+C, Ctrl+Z and
// Ctrl+S included), with the handlers that give the terminal back installed
// first. False when the terminal refuses it; nothing is changed then.
bool enter_raw_mode();

// Asks the terminal for the kitty keyboard protocol and sets the keyboard
// modes. Its answers are never keys; keys typed meanwhile are kept.
void take_keyboard(KeyDecoder& decoder, std::vector<Key>& keys);

}  // namespace host
