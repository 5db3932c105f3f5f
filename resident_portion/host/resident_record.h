// The settings varke-resident installs with: the record of VARKE.CFG in the
// current directory, or the program's defaults.
#pragma once

#include <stdint.h>

// The program's own defaults in the record's layout.
void default_record(uint8_t* record);

enum class CfgFile { kRead, kShort, kAbsent };

// The first 55 bytes of VARKE.CFG in the current directory, when it is a plain
// file that has them. Never waits for a writer.
CfgFile read_record(uint8_t* record);

// The first 55 bytes of VARKE.CFG into `record` and true; the defaults and
// false when it has fewer or is no plain file.
bool load_record(uint8_t* record);
