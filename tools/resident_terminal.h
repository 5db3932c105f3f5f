// How varke-resident waits once it is installed. In a terminal of 80 x 25 or
// more, on its standard input and output and with it as the foreground job,
// it is the resident portion there: one status line (its object, the
// ACTIVATE and TERMINATE names, Ctrl+C unless it is one of them), the
// terminal's keys read as PC key events, ACTIVATE popping up the resident
// screen (host::ResidentPortion on an emulated PC that maps its object's
// pages) until Esc, and TERMINATE, or Ctrl+C while the screen is down and
// when it is no hotkey, ending it. A save made while the screen is up shows at the next
// check of the block, every 200 ms, the only wakeups while it waits.
// Elsewhere it waits for a signal, as it always did.
#pragma once

#include <signal.h>

#include "platform/host/emulated_pc/resident_memory.h"

// How often the block is looked at while the stand-in waits in a terminal.
constexpr int kBlockCheckMs = 200;

// Returns when the stand-in is to end: one of `stop` (blocked by the caller)
// came, the terminal went away, or in the terminal Ctrl+C or TERMINATE.
// The terminal is given back as it was. True when one of `stop` ended it in
// the terminal, which may be one that reads nothing: what is still said then
// goes to host::tty, which takes only what fits now.
bool wait_as_resident(host::ResidentMemory& shared, const sigset_t& stop);
