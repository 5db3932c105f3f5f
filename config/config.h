// The two file dialogues around VARKE.CFG: loading the settings at the start
// of the run, saving them (and updating the resident portion) at its end.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

// Prints the banner and opens VARKE.CFG (or offers to create it) and loads
// the settings. Returns only with the file open; otherwise it ends the run
// with exit status 3.
void load_configuration();

// Asks whether to save, then writes the record (and updates the resident
// portion) or leaves the file alone. Reports its own failures; always returns.
void save_dialog();

// Standard output, every newline written as CR LF: a text as it stands, or a
// line with a newline added.
void write_text(const char* text);
void write_line(const char* text);
