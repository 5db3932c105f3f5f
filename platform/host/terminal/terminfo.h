// What a terminal type offers, by its compiled terminfo entry, read as
// ncurses finds it: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then the
// system's directories. Both the 16-bit and the 32-bit number format. Only a
// regular file of an entry's size is read, and never waited for, so that
// nothing named there can hold the program up.
#pragma once

#include "platform/host/terminal/terminal_screen.h"

namespace host {

// The capabilities the picture depends on.
struct TerminfoEntry {
  int colours = 0;  // "colors"; 0 when it has none
  bool back_color_erase = false;  // bce
  bool column_address = false;    // hpa
  bool row_address = false;       // vpa
  bool erase_chars = false;       // ech
  bool cursor_invisible = false;  // civis
};

// False when no entry of that name is found or the file found is not one.
bool terminfo_entry(const char* term, TerminfoEntry& entry);

// The same from one entry's bytes.
bool terminfo_entry_of_bytes(const unsigned char* bytes, long length, TerminfoEntry& entry);

// The entry's "colors" number: 0 when it has none; -1 when no entry of that
// name is found or the entry is not one (unknown, so no reason to go without
// colour).
int terminfo_colours(const char* term);

// How VARKECFG and varke-resident draw on a terminal of type `term`, where
// NO_COLOR is `no_color` (either may be null): no colour, with the monochrome
// adapter, where the user asks for none (NO_COLOR set and not empty, as
// no-color.org has it) or the terminal has fewer than 8; erased cells in
// colour only on the types known to erase in the background; and only the
// moves the type's entry offers. A type without an entry gets xterm's.
TerminalTraits terminal_traits(const char* term, const char* no_color);

}  // namespace host
