// How many colours a terminal type has, by its compiled terminfo entry, read
// as ncurses finds it: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS, then the
// system's directories. Both the 16-bit and the 32-bit number format.
#pragma once

namespace host {

// The entry's "colors" number: 0 when it has none; -1 when no entry of that
// name is found or the entry is not one (unknown, so no reason to go without
// colour).
int terminfo_colours(const char* term);

// The same from one entry's bytes.
int terminfo_colours_of_entry(const unsigned char* bytes, long length);

}  // namespace host
