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

enum class Ending {
  kAsked,        // one of `stop`, or in the terminal TERMINATE or Ctrl+C, or the terminal gone
  kObjectTaken,  // in the terminal: another program cut the object down under it
};

// Returns when the stand-in is to end. The terminal is given back as it was,
// without waiting for it. After a run in the terminal host::tty stays open,
// not blocking, since the terminal may read nothing: what is still said goes
// there, only what fits now. Elsewhere it is -1.
Ending wait_as_resident(host::ResidentMemory& shared, const sigset_t& stop);
